// Who runs a crawl: the host, the process id and the process's start
// (the boot and the moment since boot, so a pid reused after the process
// died or after a reboot is told apart), and a heartbeat the process
// renews while it runs. A crawl whose owner is gone was interrupted.
#pragma once

#include <QString>
#include <cstdint>

namespace velkaro {

struct CrawlOwner {
  QString host;
  std::int64_t pid = 0;
  QString startMark;             // "<boot id>/<start time in clock ticks>"
  std::int64_t heartbeatMs = 0;  // milliseconds since the epoch

  bool operator==(const CrawlOwner&) const = default;
};

// How long an owner on another host may stay silent before its crawl
// counts as interrupted: its heartbeat comes every minute while it runs.
inline constexpr std::int64_t kHeartbeatMs = 60 * 1000;
inline constexpr std::int64_t kSilentOwnerMs = 10 * kHeartbeatMs;

// This process, with the heartbeat set to now.
[[nodiscard]] CrawlOwner ThisProcess();

// The start mark of process `pid` on this host; empty when there is no such
// process, it has ended (a zombie, not reaped yet) or it cannot be read.
[[nodiscard]] QString StartMarkOf(std::int64_t pid);

// Whether `owner` still runs: on this host when its process (with the same
// start) exists; on another host when its heartbeat is recent at `nowMs`.
[[nodiscard]] bool OwnerIsAlive(const CrawlOwner& owner, std::int64_t nowMs);

}  // namespace velkaro
