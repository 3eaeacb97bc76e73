// HTML character references in page text: the five the member pages use
// by name and the numeric ones.
#pragma once

#include <string>
#include <string_view>

namespace velkaro {

// `text` with "&amp;" "&lt;" "&gt;" "&quot;" "&#NNN;" and "&#xHH;" (x in
// either case) replaced by their characters, in one pass ("&amp;lt;" gives
// "&lt;"). A numeric reference to 0, a surrogate or past U+10FFFF gives
// U+FFFD, as a browser shows it; anything else stays as written.
[[nodiscard]] std::u16string DecodeHtmlEntities(std::u16string_view text);

// GBK page text as UTF-8, its character references decoded.
[[nodiscard]] std::string GbkHtmlToUtf8(std::string_view gbk);

}  // namespace velkaro
