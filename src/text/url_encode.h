// Percent-encoding of a Text for a URL query, byte by byte, and decoding
// a query value.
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

// A URL query value decoded: "%XX" (hex digits in either case) becomes its
// byte and "+" a space. A "%" without two hex digits after it, and "%00"
// (a Text holds no zero byte), stay as written.
[[nodiscard]] Text PercentDecode(std::string_view value);

}  // namespace velkaro
