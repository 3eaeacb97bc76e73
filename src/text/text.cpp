/*
 * Searches, cuts, rewrites and converts GBK byte strings directly, without decoding them. FindText
 * and ReplaceSubtext turn a 1-based start into an offset and share FindAtBoundaries, which steps
 * by CharWidth; ToLower and TextToNumber walk the same way. LeftText, RightText, LeftBytes and
 * ReplaceAt limit their counts through ClampCount. Functions take views and return strings that
 * own their bytes, so a result does not depend on its source staying alive.
 */
#include "text/text.h"

#include <algorithm>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace velkaro {
namespace {

bool IsLeadByte(unsigned char c) {
  return c >= 0x80;
}

unsigned char FoldAscii(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
}

bool MatchesAt(std::string_view t, std::size_t at, std::string_view sub, bool ignoreCase) {
  // The subtraction cannot wrap, because FindAtBoundaries passes offsets below t.size().
  if (t.size() - at < sub.size()) return false;
  for (std::size_t k = 0; k < sub.size(); ++k) {
    unsigned char a = t[at + k], b = sub[k];
    if (ignoreCase ? FoldAscii(a) != FoldAscii(b) : a != b) return false;
  }
  return true;
}

// Width of the character that starts at `at`: 2 for a lead byte, else 1.
std::size_t CharWidth(std::string_view t, std::size_t at) {
  return IsLeadByte(static_cast<unsigned char>(t[at])) ? 2 : 1;
}

// 0-based offset of the first match at a character boundary counted from
// `from`, or npos.
std::size_t FindAtBoundaries(std::string_view t, std::string_view sub, std::size_t from,
                             bool ignoreCase) {
  // For the bytes 81 41 41 and sub "A" this tries offsets 0 and 2 and returns 2, as the first 41
  // belongs to a character. A lead byte at the very end moves i one past the end, which also ends
  // the loop.
  for (std::size_t i = from; i < t.size(); i += CharWidth(t, i)) {
    if (MatchesAt(t, i, sub, ignoreCase)) return i;
  }
  return std::string_view::npos;
}

std::size_t ClampCount(int n, std::size_t limit) {
  // Negative counts are caught before the cast; as size_t, -1 would be huge and come out as the
  // whole limit.
  return n <= 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(n), limit);
}

}  // namespace

Text Concat(std::initializer_list<std::string_view> parts) {
  Text out;
  std::size_t total = 0;
  for (auto p : parts) total += p.size();
  out.reserve(total);
  for (auto p : parts) out.append(p);
  return out;
}

int CompareText(std::string_view a, std::string_view b, bool caseSensitive) {
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    // Compared as unsigned, since a signed char would sort GBK bytes below ASCII.
    unsigned char x = a[i], y = b[i];
    if (!caseSensitive) x = FoldAscii(x), y = FoldAscii(y);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool BytesEqual(std::string_view a, std::string_view b) {
  return a == b;
}

int TextLength(std::string_view t) {
  return static_cast<int>(std::min<std::size_t>(t.size(), INT_MAX));
}

Text ReplaceAt(std::string_view t, int pos, int n, std::string_view replacement) {
  // A pos of length + 1 is valid and appends. With "abcd", pos 2, n 2 and "X", at is 1 and removed
  // is 2, giving "aXd".
  std::size_t at = static_cast<std::size_t>(std::clamp<long long>(pos, 1, t.size() + 1LL) - 1);
  std::size_t removed = ClampCount(n, t.size() - at);
  return Concat({t.substr(0, at), replacement, t.substr(at + removed)});
}

Text LeftText(std::string_view t, int n) {
  return Text(t.substr(0, ClampCount(n, t.size())));
}

Text RightText(std::string_view t, int n) {
  std::size_t k = ClampCount(n, t.size());
  return Text(t.substr(t.size() - k));
}

Text MidText(std::string_view t, int start, int n) {
  // substr throws for an offset past the end, so start is checked first; it cuts an oversized n by
  // itself.
  if (start < 1 || static_cast<std::size_t>(start) > t.size() || n <= 0) return {};
  return Text(t.substr(start - 1, static_cast<std::size_t>(n)));
}

Text TrimBlanks(std::string_view t) {
  auto blankAtFront = [&] {
    return !t.empty() && (t[0] == ' ' || t.starts_with("\xA1\xA1"));
  };
  // The second byte of a GBK character is 0x40 or more, so a final 0x20 is a real space and can be
  // cut without walking from the front.
  auto blankAtBack = [&] {
    return !t.empty() && (t.back() == ' ' || t.ends_with("\xA1\xA1"));
  };
  while (blankAtFront()) t.remove_prefix(t[0] == ' ' ? 1 : 2);
  while (blankAtBack()) t.remove_suffix(t.back() == ' ' ? 1 : 2);
  return Text(t);
}

Text ToLower(std::string_view t) {
  Text out(t);
  // Folding a second byte such as the 41 in 81 41 would turn the character into another one, so
  // only first bytes are visited.
  for (std::size_t i = 0; i < out.size(); i += CharWidth(out, i)) {
    out[i] = static_cast<char>(FoldAscii(static_cast<unsigned char>(out[i])));
  }
  return out;
}

Text NumberToText(std::int64_t n) {
  return std::to_string(n);
}

Text BoolToText(bool b) {
  return b ? "\xD5\xE6" : "\xBC\xD9";
}

Text BytesToText(std::string_view b) {
  // Without a zero byte find gives npos, which substr takes as "to the end".
  return Text(b.substr(0, b.find('\0')));
}

Bytes TextToBytes(std::string_view t) {
  return Bytes(t);
}

double TextToNumber(std::string_view t) {
  std::string ascii;
  ascii.reserve(t.size());
  for (std::size_t i = 0; i < t.size(); i += CharWidth(t, i)) {
    unsigned char c = t[i];
    unsigned char next = i + 1 < t.size() ? t[i + 1] : 0;
    if (c == 0xA3 && next >= 0xA1 && next <= 0xFE) {
      // A3 B1 gives B1 - 80 = 31 in hexadecimal, the ASCII digit "1".
      ascii.push_back(static_cast<char>(next - 0x80));
    } else if (c == 0xA1 && next == 0xA1) {
      ascii.push_back(' ');
    } else {
      ascii.append(t.substr(i, CharWidth(t, i)));
    }
  }
  // Read as in the "C" locale whatever locale the process runs in.
  static locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", nullptr);
  // The locale is passed along instead of being set, so "1.5" reads as 1.5 even where the process
  // uses a decimal comma, and other threads are not disturbed.
  return strtod_l(ascii.c_str(), nullptr, cLocale);
}

std::int32_t TruncateToInt32(double value) {
  if (std::isnan(value)) return 0;
  // Casting an out-of-range double to an integer is undefined, so the clamp comes first: 3e9 gives
  // 2147483647, -2.7 gives -2.
  return static_cast<std::int32_t>(
      std::clamp(std::trunc(value), double(INT32_MIN), double(INT32_MAX)));
}

Text HexText(std::uint32_t n) {
  static const char kDigits[] = "0123456789ABCDEF";
  Text out;
  // The body runs before the test so that 0 still yields a digit. Digits come out lowest first and
  // go in front: 0x1F gives "F", then "1F".
  do {
    out.insert(out.begin(), kDigits[n & 0xF]);
    n >>= 4;
  } while (n != 0);
  return out;
}

Text CharFromCode(unsigned char c) {
  return c == 0 ? Text() : Text(1, static_cast<char>(c));
}

Text BlankText(int n) {
  return n <= 0 ? Text() : Text(static_cast<std::size_t>(n), ' ');
}

Bytes ZeroBytes(int n) {
  return n <= 0 ? Bytes() : Bytes(static_cast<std::size_t>(n), '\0');
}

Bytes LeftBytes(std::string_view b, int n) {
  return Bytes(b.substr(0, ClampCount(n, b.size())));
}

std::uint32_t BitOr(std::uint32_t a, std::uint32_t b) {
  return a | b;
}

int FindText(std::string_view t, std::string_view sub, int start, bool ignoreCase) {
  // The start should be a character boundary: in D6 D0 41, start 2 reads D0 41 as one character
  // and misses the "A".
  std::size_t from = start < 1 ? 0 : static_cast<std::size_t>(start) - 1;
  if (from >= t.size()) return -1;
  if (sub.empty()) return 1;
  std::size_t at = FindAtBoundaries(t, sub, from, ignoreCase);
  return at == std::string_view::npos ? -1 : static_cast<int>(at + 1);
}

Text ReplaceSubtext(std::string_view t, std::string_view sub, std::string_view replacement,
                    int start, int count, bool caseSensitive) {
  std::size_t from = start < 1 ? 0 : static_cast<std::size_t>(start) - 1;
  // An empty sub must leave here: it would match without moving i, and a negative count would loop
  // forever.
  if (t.empty() || sub.empty() || from >= t.size() || count == 0) return Text(t);
  Text out(t.substr(0, from));
  std::size_t i = from;
  for (int made = 0; count < 0 || made < count; ++made) {
    std::size_t at = FindAtBoundaries(t, sub, i, !caseSensitive);
    if (at == std::string_view::npos) break;
    out.append(t.substr(i, at - i));
    out.append(replacement);
    // The search resumes in t behind the match, so a replacement that contains sub is not replaced
    // again; "aaa" with "aa" to "b" gives "ba".
    i = at + sub.size();
  }
  out.append(t.substr(std::min(i, t.size())));
  return out;
}

}  // namespace velkaro
