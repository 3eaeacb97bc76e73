#include "run/run_pace.h"

#include <algorithm>
#include <cmath>

namespace velkaro {
namespace {

constexpr std::int64_t kLeastSpanMs = 1000;
constexpr double kMsPerMinute = 60'000;

}  // namespace

void RunPace::PageEnded(std::int64_t atMs) {
  ends_.push_back(atMs);
  if (ends_.size() > kRecentPages) ends_.pop_front();
}

std::optional<double> RunPace::PagesPerMinute() const {
  if (ends_.size() < 2) return std::nullopt;
  const std::int64_t spanMs = ends_.back() - ends_.front();
  if (spanMs < kLeastSpanMs) return std::nullopt;
  return static_cast<double>(ends_.size() - 1) * kMsPerMinute / static_cast<double>(spanMs);
}

std::optional<std::int64_t> RunPace::MsLeft(std::int64_t pagesLeft) const {
  const std::optional<double> pace = PagesPerMinute();
  if (!pace) return std::nullopt;
  return std::llround(static_cast<double>(std::max<std::int64_t>(pagesLeft, 0)) * kMsPerMinute /
                      *pace);
}

}  // namespace velkaro
