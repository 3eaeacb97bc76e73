// Percent-encoding of a Text for a URL query, byte by byte.
#pragma once

#include <optional>

#include "text/text.h"

namespace velkaro {

// Appends `c` as "%" and two upper-case hex digits (0x0A gives %0A).
void AppendPercentEncoded(Text& out, unsigned char c);

// Every byte as "%" and two upper-case hex digits; with `keepPlain` true the
// bytes "," "-" "." "/" 0-9 A-Z a-z are copied as they are. The event pump
// runs once after every byte, so the window keeps answering.
[[nodiscard]] Text UrlEncode(std::string_view text, std::optional<bool> keepPlain = std::nullopt);

}  // namespace velkaro
