// Reading HTML tags out of GBK page text byte by byte. The bytes that shape
// a tag (< > = / quotes and blanks) never occur inside a GBK double-byte
// character, so a byte search for them finds only the page's own.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace velkaro {

// Whether `c` is one of HTML's blanks: space, tab, line feed, carriage
// return, form feed.
[[nodiscard]] inline bool IsHtmlBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}
// `text` without the HTML blanks at its start and end.
[[nodiscard]] std::string_view WithoutHtmlBlanks(std::string_view text);

// One tag as written: "<td class=\"x\">" or "</td>".
struct HtmlTag {
  std::size_t begin = 0;  // offset of its '<'
  std::size_t end = 0;    // just past its '>'; the text's end when it has none
  bool closing = false;   // "</name>"
  std::string_view name;
  std::string_view attributes;  // everything between the name and the '>'

  // Whether the tag's name is `tagName`, ASCII letters in any case.
  [[nodiscard]] bool Is(std::string_view tagName) const;
  // The value of attribute `attribute` (its name in any case), quotes
  // removed and character references left as written; nothing when absent.
  [[nodiscard]] std::optional<std::string_view> Attribute(std::string_view attribute) const;
  // The words of the class attribute; empty without one.
  [[nodiscard]] std::vector<std::string_view> Classes() const;
  // Whether the class attribute lists `word`.
  [[nodiscard]] bool HasClass(std::string_view word) const;
};

// The name of the tag whose '<' is `text[at]`, and whether it closes, read
// without going on to the tag's end; nothing when no tag name follows the
// '<' there (a letter, or '/' and a letter).
struct HtmlTagName {
  std::string_view name;
  bool closing = false;

  // Whether it is `tagName`, ASCII letters in any case.
  [[nodiscard]] bool Is(std::string_view tagName) const;
};
[[nodiscard]] std::optional<HtmlTagName> TagNameAt(std::string_view text, std::size_t at);

// The tag whose '<' is `text[at]`; nothing where TagNameAt gives nothing.
[[nodiscard]] std::optional<HtmlTag> TagAt(std::string_view text, std::size_t at);

// The first tag starting at or after `from`; nothing when there is none.
[[nodiscard]] std::optional<HtmlTag> NextTag(std::string_view text, std::size_t from);

}  // namespace velkaro
