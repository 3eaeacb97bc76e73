// Text and byte primitives.
//
// `Text` is a GBK byte string without zero bytes; `Bytes` is a byte string
// that may hold zeros. Both are std::string; an absent value is empty.
// Counts and positions are in bytes, positions 1-based; a search that finds
// nothing gives -1. In GBK a byte of 0x80 or more opens a double-byte
// character together with the byte after it, and the searches below step
// over such a character whole. Nothing here throws: out-of-range counts and
// positions are clamped or give an empty result.
//
// These operations are the library's surface, kept whole for its users and
// its tests: some of them the program itself does not call today. That is
// no reason to remove them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace velkaro {

using Text = std::string;
using Bytes = std::string;

// The values joined in order.
[[nodiscard]] Text Concat(std::initializer_list<std::string_view> parts);
// -1, 0 or 1 by the first differing unsigned byte; a proper prefix is lower.
// Without case, ASCII letters fold.
[[nodiscard]] int CompareText(std::string_view a, std::string_view b, bool caseSensitive = true);
// Equal lengths and bytes.
[[nodiscard]] bool BytesEqual(std::string_view a, std::string_view b);
// Byte count, saturated to the 32-bit range.
[[nodiscard]] int TextLength(std::string_view t);

// n bytes deleted at pos (pos clamped to 1..length+1, n to 0..what remains),
// then `replacement` inserted there.
[[nodiscard]] Text ReplaceAt(std::string_view t, int pos, int n, std::string_view replacement = {});
// First / last n bytes; all of t when n exceeds its length; empty for n <= 0.
[[nodiscard]] Text LeftText(std::string_view t, int n);
[[nodiscard]] Text RightText(std::string_view t, int n);
// n bytes from `start`, fewer if t ends first; empty when start is below 1
// or past the end, or n <= 0.
[[nodiscard]] Text MidText(std::string_view t, int start, int n);

// Leading and trailing ASCII spaces and full-width spaces (A1 A1) removed.
[[nodiscard]] Text TrimBlanks(std::string_view t);
// 'A'-'Z' to 'a'-'z'; second bytes of double-byte characters untouched.
[[nodiscard]] Text ToLower(std::string_view t);

// Signed decimal, no leading zeros.
[[nodiscard]] Text NumberToText(std::int64_t n);
// "真" for true, "假" for false (GBK).
[[nodiscard]] Text BoolToText(bool b);
// The bytes before the first zero byte (all when there is none).
[[nodiscard]] Text BytesToText(std::string_view b);
// t's bytes.
[[nodiscard]] Bytes TextToBytes(std::string_view t);
// Full-width digits, signs and letters (A3 A1..A3 FE) become ASCII and the
// full-width space a space; then the leading number is read as C's atof
// reads it. 0 when there is none.
[[nodiscard]] double TextToNumber(std::string_view t);
// Truncates toward zero into the 32-bit range; NaN gives 0.
[[nodiscard]] std::int32_t TruncateToInt32(double value);
// Upper-case hexadecimal without leading zeros; 0 gives "0".
[[nodiscard]] Text HexText(std::uint32_t n);
// One-byte text; empty for 0.
[[nodiscard]] Text CharFromCode(unsigned char c);
// n spaces / n zero bytes; empty for n <= 0.
[[nodiscard]] Text BlankText(int n);
[[nodiscard]] Bytes ZeroBytes(int n);
// First n bytes, n clamped to 0..length.
[[nodiscard]] Bytes LeftBytes(std::string_view b, int n);
// Bitwise OR of two 32-bit words.
[[nodiscard]] std::uint32_t BitOr(std::uint32_t a, std::uint32_t b);

// Position of the first occurrence of `sub` at or after `start` (below 1
// means 1), trying candidates at character boundaries counted from start;
// -1 when there is none or start is past the end. An empty `sub` gives 1
// when t has bytes at or after start.
[[nodiscard]] int FindText(std::string_view t, std::string_view sub, int start = 1,
                           bool ignoreCase = false);
// Copies t, replacing up to `count` occurrences of `sub` (count < 0: all)
// found at character boundaries from `start` on. Empty t or sub, start past
// the end or count 0 give an unchanged copy.
[[nodiscard]] Text ReplaceSubtext(std::string_view t, std::string_view sub,
                                  std::string_view replacement = {}, int start = 1, int count = -1,
                                  bool caseSensitive = true);

}  // namespace velkaro
