// How the run paces its requests: which failed pages are asked for again,
// how long it waits before each new try, and the pause between requests
// that keeps a crawler below the forum's blocking threshold.
#pragma once

#include <cstdint>
#include <random>

#include "run/run_view.h"

namespace velkaro {

// Tries after the first that a failed page gets unless told otherwise.
inline constexpr int kDefaultRetries = 2;
// The wait before the first retry; each later one waits twice the one before.
inline constexpr std::int64_t kFirstRetryWaitMs = 1000;
// The pause between requests varies by up to this share either way.
inline constexpr double kDelayJitter = 0.25;

// Whether a page that ended so may be served if asked again: refused,
// reset, cut short, timed out, an empty answer or a server error (5xx).
// Other client errors, a verification page and the like are not retried.
[[nodiscard]] bool MayPassOnRetry(const PageOutcome& outcome);

// The wait before try `nextTry` (2 for the first retry): the first wait,
// doubled for every try after it.
[[nodiscard]] std::int64_t RetryWaitMs(int nextTry, std::int64_t firstWaitMs);

// The pause before a request: `delayMs` give or take kDelayJitter of it,
// drawn from `random`; 0 for a delay of 0.
class RequestPacing {
 public:
  explicit RequestPacing(std::int64_t delayMs) : delayMs_(delayMs) {}
  [[nodiscard]] std::int64_t NextPauseMs();
  [[nodiscard]] std::int64_t DelayMs() const { return delayMs_; }

 private:
  std::int64_t delayMs_;
  std::mt19937_64 random_{std::random_device{}()};
};

}  // namespace velkaro
