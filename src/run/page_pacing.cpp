/*
 * Decides whether and when a failed page is asked for again, and how long to pause between
 * requests. PlanRetry combines the server's Retry-After, MayPassOnRetry's sorting of failures and
 * RetryWaitMs's growing waits into one plan. RequestPacing keeps the only lasting state: SlowDown
 * raises the delay and the floor that later NextPauseMs calls draw from.
 */
#include "run/page_pacing.h"

#include <algorithm>
#include <cmath>

#include "run/retry_after.h"

namespace velkaro {
namespace {

constexpr int kFirstServerErrorStatus = 500;
constexpr int kLastServerErrorStatus = 599;
constexpr int kLongestDoubling = 20;  // keeps the wait far from overflowing
constexpr int kTooManyRequestsStatus = 429;
constexpr int kUnavailableStatus = 503;
constexpr int kFirstRedirectStatus = 300;
constexpr int kLastRedirectStatus = 399;
constexpr std::int64_t kMsPerSecond = 1000;

// Whether a Retry-After on an answer of `status` counts.
bool HonoursRetryAfter(int status) {
  return status == kTooManyRequestsStatus || status == kUnavailableStatus ||
         (status >= kFirstRedirectStatus && status <= kLastRedirectStatus);
}

}  // namespace

bool MayPassOnRetry(const PageOutcome& outcome, bool hostNotFoundMayPass) {
  if (!outcome.failed || outcome.blocked) return false;
  switch (outcome.failure) {
    case PageFailure::kRefused:
    case PageFailure::kProxyRefused:
    case PageFailure::kReset:
    case PageFailure::kCutShort:
    case PageFailure::kTimedOut:
    case PageFailure::kEmptyBody:
      return true;
    case PageFailure::kHostNotFound:
    case PageFailure::kProxyNotFound:
      return hostNotFoundMayPass;
    case PageFailure::kHttpStatus:
      return outcome.httpStatus == kTooManyRequestsStatus ||
             (outcome.httpStatus >= kFirstServerErrorStatus &&
              outcome.httpStatus <= kLastServerErrorStatus);
    default:
      return false;
  }
}

std::int64_t RetryWaitMs(int nextTry, std::int64_t firstWaitMs) {
  // Try 2 gives no doubling and try 4 gives two, so a first wait of 1000 ms becomes 4000.
  const int doublings = std::clamp(nextTry - 2, 0, kLongestDoubling);
  return firstWaitMs << doublings;
}

RetryPlan PlanRetry(const PageOutcome& outcome, const Text& headerBlock, const RetryRules& rules,
                    int nextTry, std::int64_t pacingPauseMs, std::int64_t nowEpochSeconds) {
  RetryPlan plan;
  std::optional<std::int64_t> askedSeconds;
  if (outcome.failed && HonoursRetryAfter(outcome.httpStatus))
    askedSeconds = RetryAfterSeconds(headerBlock, nowEpochSeconds);
  // Comes before the check on tries, so an overlong wait is reported even when no try is left; a
  // wait equal to the limit is still accepted.
  if (askedSeconds && *askedSeconds * kMsPerSecond > rules.longestWaitMs) {
    plan.waitAskedSeconds = *askedSeconds;
    return plan;
  }
  // A redirect that says when to come back is asked again then, although
  // one without an address does not pass by itself.
  const bool mayPass = MayPassOnRetry(outcome, rules.hostNotFoundMayPass) ||
                       (askedSeconds && outcome.failure == PageFailure::kRedirectWithoutAddress);
  if (nextTry > rules.tries || !mayPass) return plan;
  plan.retry = true;
  // A Retry-After of 0 seconds counts as given and replaces the growing wait, leaving the pacing
  // pause as the minimum.
  plan.waitMs = askedSeconds ? *askedSeconds * kMsPerSecond : RetryWaitMs(nextTry, rules.firstWaitMs);
  plan.waitMs = std::max(plan.waitMs, pacingPauseMs);
  return plan;
}

std::int64_t RequestPacing::NextPauseMs() {
  if (delayMs_ <= 0) return 0;
  std::uniform_real_distribution<double> share(1.0 - kDelayJitter, 1.0 + kDelayJitter);
  const auto pauseMs = static_cast<std::int64_t>(std::llround(static_cast<double>(delayMs_) * share(random_)));
  // A delay of 1000 ms can draw 750; after SlowDown the floor lifts that to 1000.
  return std::max(pauseMs, leastPauseMs_);
}

std::int64_t RequestPacing::SlowDown() {
  // A delay of 0 or 300 becomes 1000, and 3000 becomes 6000; pacing that was off is thereby
  // switched on.
  delayMs_ = std::clamp(delayMs_ * 2, kSlowedLeastPauseMs, kLongestDelayMs);
  leastPauseMs_ = kSlowedLeastPauseMs;
  return delayMs_;
}

}  // namespace velkaro
