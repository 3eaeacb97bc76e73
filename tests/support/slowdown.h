// How much slower the code runs in a sanitizer build: bounds on time in
// tests (the longest event-loop gap, the time a stop takes) are scaled by
// it there, so that they catch a real fault and not the instrumentation.
#pragma once

namespace velkaro::testing {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr int kSlowdown = 10;
#else
inline constexpr int kSlowdown = 1;
#endif

}  // namespace velkaro::testing
