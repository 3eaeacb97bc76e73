/*
 * Cuts pieces out of a text by finding a marker with FindText and turning its 1-based position
 * into a byte count for LeftText or RightText.
 */
#include "text/slicing.h"

namespace velkaro {
namespace {

// "#引号" in GBK.
constexpr std::string_view kQuotePlaceholder = "#\xD2\xFD\xBA\xC5";

Text WithQuotes(std::string_view marker) {
  return ReplaceSubtext(marker, kQuotePlaceholder, "\"");
}

}  // namespace

Text TextBetween(std::string_view text, std::string_view left, std::string_view right, int start,
                 bool caseSensitive) {
  const Text leftMarker = WithQuotes(left);
  const Text rightMarker = WithQuotes(right);
  const int from = start < 1 ? 1 : start;
  const int c = FindText(text, leftMarker, from, !caseSensitive);
  if (c == -1) return {};
  // For "a[b]c" with "[" and "]", c is 2 and 5 - 2 - 1 + 1 = 3 bytes remain, "b]c"; d is then 2
  // and one byte, "b", is returned.
  const Text rest = RightText(text, TextLength(text) - c - TextLength(leftMarker) + 1);
  const int d = FindText(rest, rightMarker, from, !caseSensitive);
  return d == -1 ? Text() : LeftText(rest, d - 1);
}

Text TextBefore(std::string_view text, std::string_view delimiter, int start, bool ignoreCase) {
  const int p = FindText(text, delimiter, start < 1 ? 1 : start, ignoreCase);
  return p == -1 ? Text() : LeftText(text, p - 1);
}

}  // namespace velkaro
