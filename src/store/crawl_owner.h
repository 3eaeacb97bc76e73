// Who runs a crawl: the host, the process id and the process's start
// (the boot, the moment since boot and the pid namespace, so a pid reused
// after the process died or after a reboot, or another container's pid, is
// told apart), and a heartbeat the process renews while it runs. A crawl
// whose owner is gone was interrupted.
//
// An owner is proven gone only where that can be proven: on a host of the
// same name, in the same boot and the same pid namespace, when its pid is
// gone or started at another time. Containers and cloned machines share
// host names, so anywhere else only a heartbeat older than ten minutes
// counts.
#pragma once

#include <QString>
#include <cstdint>

namespace velkaro {

struct CrawlOwner {
  QString host;
  std::int64_t pid = 0;
  // "<boot id>/<start time in clock ticks>/<pid namespace>"; marks written
  // before the namespace was kept lack the last part, and prove nothing.
  QString startMark;
  std::int64_t heartbeatMs = 0;  // milliseconds since the epoch

  bool operator==(const CrawlOwner&) const = default;
};

// How long an owner on another host may stay silent before its crawl
// counts as interrupted: its heartbeat comes every minute while it runs.
inline constexpr std::int64_t kHeartbeatMs = 60 * 1000;
inline constexpr std::int64_t kSilentOwnerMs = 10 * kHeartbeatMs;

// This process, with the heartbeat set to now.
[[nodiscard]] CrawlOwner ThisProcess();

// The start mark of process `pid` as this process sees it; empty when there
// is no such process, it has ended (a zombie, not reaped yet) or it cannot
// be read.
[[nodiscard]] QString StartMarkOf(std::int64_t pid);

// Whether `owner` still runs: where this process can prove it either way
// (same host name, boot and pid namespace), when its process with the same
// start exists; elsewhere when its heartbeat is recent at `nowMs`.
[[nodiscard]] bool OwnerIsAlive(const CrawlOwner& owner, std::int64_t nowMs);

}  // namespace velkaro
