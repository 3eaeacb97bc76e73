/*
 * Reads steady_clock, so changing the system time leaves measured intervals unaffected.
 */
#include "platform/uptime.h"

#include <chrono>

namespace velkaro {

std::int64_t UptimeMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace velkaro
