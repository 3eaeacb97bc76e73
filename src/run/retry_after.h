// The server's "slow down": the Retry-After header of an answer, which says
// how long to wait before asking again, as a number of seconds or as an
// HTTP date (RFC 9110: "Wed, 21 Oct 2015 07:28:00 GMT", and the obsolete
// RFC 850 and asctime forms).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace velkaro {

// The seconds `headerBlock`'s Retry-After asks to wait, counted from
// `nowEpochSeconds` for a date (0 for a date that has passed); nullopt when
// there is no such header or its value is neither form. The first
// Retry-After counts; names are read in any case.
[[nodiscard]] std::optional<std::int64_t> RetryAfterSeconds(std::string_view headerBlock,
                                                            std::int64_t nowEpochSeconds);

// The seconds since 1970 (UTC) of an HTTP date in any of its three forms;
// nullopt when `text` is none of them.
[[nodiscard]] std::optional<std::int64_t> HttpDateEpochSeconds(std::string_view text);

}  // namespace velkaro
