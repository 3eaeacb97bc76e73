// Uptime clock: milliseconds on a monotonic clock, for elapsed times only.
#pragma once

#include <cstdint>

namespace velkaro {

// Milliseconds since an arbitrary fixed point; never goes backwards and does
// not wrap.
std::int64_t UptimeMs();

}  // namespace velkaro
