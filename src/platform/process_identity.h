// What tells one process apart from every other this host has run: the
// boot it runs in, the process-id namespace its pid is counted in, and
// the moment since boot it started at (a pid is reused, a start is not).
// Read from /proc; every reader gives an empty text when it cannot read.
#pragma once

#include <QString>
#include <cstdint>

namespace velkaro {

// This boot's id (/proc/sys/kernel/random/boot_id).
[[nodiscard]] QString BootId();

// The process-id namespace this process counts pids in, as the kernel
// names it ("pid:[4026531836]"): two processes see each other's pids only
// within one namespace (containers have their own).
[[nodiscard]] QString PidNamespace();

// When process `pid` started, in clock ticks since boot; empty when there
// is no such process, it has ended (a zombie, not reaped yet) or it cannot
// be read.
[[nodiscard]] QString StartTicksOf(std::int64_t pid);

}  // namespace velkaro
