// How the run paces its requests: which failed pages are asked for again,
// how long it waits before each new try (the server's Retry-After, when it
// gives one, else growing waits), and the pause between requests that
// keeps a crawler below the forum's blocking threshold, slowed down once
// the forum has blocked the run.
#pragma once

#include <cstdint>
#include <random>

#include "run/run_view.h"
#include "text/text.h"

namespace velkaro {

// Tries after the first that a failed page gets unless told otherwise.
inline constexpr int kDefaultRetries = 2;
// The wait before the first retry; each later one waits twice the one before.
inline constexpr std::int64_t kFirstRetryWaitMs = 1000;
// The pause between requests varies by up to this share either way.
inline constexpr double kDelayJitter = 0.25;

// Whether a page that ended so may be served if asked again: refused (by
// the host or the proxy), reset, cut short, timed out, an empty answer, a
// server error (5xx) or "too many requests" (429), and a host or proxy not
// found when `hostNotFoundMayPass` (a run that waits out outages). Other client
// errors, a verification page and the like are not retried.
[[nodiscard]] bool MayPassOnRetry(const PageOutcome& outcome, bool hostNotFoundMayPass = false);

// What a run allows a failed page.
struct RetryRules {
  int tries = kDefaultRetries + 1;  // the first included
  std::int64_t firstWaitMs = kFirstRetryWaitMs;
  std::int64_t longestWaitMs = 0;  // the longest Retry-After the run waits for
  bool hostNotFoundMayPass = false;
};

// How a failed try goes on.
struct RetryPlan {
  bool retry = false;
  std::int64_t waitMs = 0;  // before the next try
  // A Retry-After longer than the rules' longest wait: the page is given up.
  std::int64_t waitAskedSeconds = 0;
};

// The plan after try `nextTry` - 1 of a page ended in `outcome`, its answer
// carrying `headerBlock`: a Retry-After (on a 429, a 503 or a redirect)
// sets the wait, else RetryWaitMs does; the wait is never shorter than
// `pacingPauseMs`. No retry once the tries are used up, for a failure that
// will not pass (a redirect without an address passes only with a
// Retry-After), or for a Retry-After beyond the longest wait.
[[nodiscard]] RetryPlan PlanRetry(const PageOutcome& outcome, const Text& headerBlock,
                                  const RetryRules& rules, int nextTry,
                                  std::int64_t pacingPauseMs, std::int64_t nowEpochSeconds);

// The wait before try `nextTry` (2 for the first retry): the first wait,
// doubled for every try after it.
[[nodiscard]] std::int64_t RetryWaitMs(int nextTry, std::int64_t firstWaitMs);

// The pause before a request: `delayMs` give or take kDelayJitter of it,
// drawn from `random`; 0 for a delay of 0. Once slowed down, never shorter
// than kSlowedLeastPauseMs.
class RequestPacing {
 public:
  static constexpr std::int64_t kSlowedLeastPauseMs = 1000;
  static constexpr std::int64_t kLongestDelayMs = 3'600'000;

  explicit RequestPacing(std::int64_t delayMs) : delayMs_(delayMs) {}
  [[nodiscard]] std::int64_t NextPauseMs();
  [[nodiscard]] std::int64_t DelayMs() const { return delayMs_; }
  // Doubles the delay (to at least kSlowedLeastPauseMs, at most
  // kLongestDelayMs) for every request from now on; returns the new delay.
  std::int64_t SlowDown();

 private:
  std::int64_t delayMs_;
  std::int64_t leastPauseMs_ = 0;
  std::mt19937_64 random_{std::random_device{}()};
};

}  // namespace velkaro
