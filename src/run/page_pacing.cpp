#include "run/page_pacing.h"

#include <algorithm>
#include <cmath>

namespace velkaro {
namespace {

constexpr int kFirstServerErrorStatus = 500;
constexpr int kLastServerErrorStatus = 599;
constexpr int kLongestDoubling = 20;  // keeps the wait far from overflowing

}  // namespace

bool MayPassOnRetry(const PageOutcome& outcome) {
  if (!outcome.failed || outcome.blocked) return false;
  switch (outcome.failure) {
    case PageFailure::kRefused:
    case PageFailure::kReset:
    case PageFailure::kCutShort:
    case PageFailure::kTimedOut:
    case PageFailure::kEmptyBody:
      return true;
    case PageFailure::kHttpStatus:
      return outcome.httpStatus >= kFirstServerErrorStatus &&
             outcome.httpStatus <= kLastServerErrorStatus;
    default:
      return false;
  }
}

std::int64_t RetryWaitMs(int nextTry, std::int64_t firstWaitMs) {
  const int doublings = std::clamp(nextTry - 2, 0, kLongestDoubling);
  return firstWaitMs << doublings;
}

std::int64_t RequestPacing::NextPauseMs() {
  if (delayMs_ <= 0) return 0;
  std::uniform_real_distribution<double> share(1.0 - kDelayJitter, 1.0 + kDelayJitter);
  return std::llround(static_cast<double>(delayMs_) * share(random_));
}

}  // namespace velkaro
