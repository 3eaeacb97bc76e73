// Cutting pieces out of a Text by searching for markers.
//
// Both searches use FindText's rules: 1-based byte positions, candidates at
// GBK character boundaries. Note the opposite default case rules:
// TextBetween ignores ASCII case unless told otherwise, TextBefore does not.
#pragma once

#include "text/text.h"

namespace velkaro {

// What stands between the first `left` at or after `start` and the next
// `right` after it; "#引号" in a marker stands for a double quote. The right
// marker is searched inside the rest from the same `start`, counted within
// the rest. Empty when either marker is missing.
[[nodiscard]] Text TextBetween(std::string_view text, std::string_view left, std::string_view right,
                               int start = 1, bool caseSensitive = false);

// Everything from the first byte up to the first `delimiter` at or after
// `start`; empty when the delimiter is missing.
[[nodiscard]] Text TextBefore(std::string_view text, std::string_view delimiter, int start = 1,
                              bool ignoreCase = false);

}  // namespace velkaro
