// Code-page conversions: GBK, Big5, UTF-8 and UTF-16, and traditional to
// simplified Chinese.
//
// GBK (code page 936, also the system code page 0 here) is the encoding of
// Text. UTF-16 held in Bytes is little-endian code units, two bytes each,
// ending in one zero unit that the length counts. Invalid input bytes and
// characters the target cannot hold, default-ignorable ones included,
// become the converter's substitute ("?" in GBK); nothing fails, and an
// empty input gives an empty output.
#pragma once

#include <string>
#include <string_view>

#include "text/text.h"

namespace velkaro {

constexpr int kCodePageSystem = 0;
constexpr int kCodePageGbk = 936;
constexpr int kCodePageBig5 = 950;
constexpr int kCodePageUtf8 = 65001;

// UTF-8 text re-encoded as GBK.
[[nodiscard]] Text Utf8ToGbk(std::string_view text);
// Big5 text as GBK with traditional characters mapped to simplified ones.
[[nodiscard]] Text Big5ToSimplified(std::string_view text);
// Text in `codePage` decoded to UTF-16 units with a terminating zero unit.
[[nodiscard]] Bytes TextToUtf16(std::string_view text, int codePage = kCodePageUtf8);
// UTF-16 units (up to the first zero unit) encoded in `codePage`.
[[nodiscard]] Text Utf16ToText(std::string_view units, int codePage = kCodePageSystem);
// Big5 text as the same characters in GBK.
[[nodiscard]] Text Big5ToGbk(std::string_view text);
// GBK text with traditional characters mapped to simplified ones; a
// character of GB2312, the simplified set, stays as it is.
[[nodiscard]] Text ToSimplifiedChinese(std::string_view text);

// The same conversions between GBK and UTF-16 in native strings, for the
// window's edge and the regex engine.
[[nodiscard]] std::u16string GbkToUtf16(std::string_view text);
[[nodiscard]] Text Utf16ToGbk(std::u16string_view units);

}  // namespace velkaro
