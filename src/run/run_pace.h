// The pace of a run as a person wants to hear it: pages a minute over the
// last pages, and from it how long the pages left will take. A pause (a
// block waited out) starts the count afresh, so the pace after it is the
// pace of the pages, not of the wait.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>

namespace velkaro {

class RunPace {
 public:
  // The pace is read over at most this many of the last pages.
  static constexpr std::size_t kRecentPages = 30;

  // Notes that a page ended at `atMs` (uptime clock).
  void PageEnded(std::int64_t atMs);
  // Forgets the pages so far: the pace starts again from the next one.
  void Restart() { ends_.clear(); }
  // Pages a minute; nullopt until two pages have ended at least a second
  // apart.
  [[nodiscard]] std::optional<double> PagesPerMinute() const;
  // Milliseconds that `pagesLeft` more pages take at this pace; nullopt
  // while the pace is not known.
  [[nodiscard]] std::optional<std::int64_t> MsLeft(std::int64_t pagesLeft) const;

 private:
  std::deque<std::int64_t> ends_;
};

}  // namespace velkaro
