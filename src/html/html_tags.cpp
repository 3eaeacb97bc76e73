/*
 * Finds tags in page text and reads their names and attributes without copying. NextTag tries each
 * '<' through TagAt, which takes the name from TagNameAt and the end from TagEnd; attributes are
 * parsed only when asked for, from the stored attribute text. The names, values and class words
 * are views into the caller's text, which must outlive them.
 */
#include "html/html_tags.h"

#include "text/text.h"

namespace velkaro {
namespace {

bool IsLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool EndsName(char c) {
  return IsHtmlBlank(c) || c == '>' || c == '/' || c == '=';
}

// One attribute read from a tag's attribute text.
struct AttributeRead {
  std::string_view name;
  std::string_view value;
  std::size_t next = 0;  // where the next attribute may start
};

// The attribute at or after `at` in `attributes`; nothing when none is left.
std::optional<AttributeRead> ReadAttribute(std::string_view attributes, std::size_t at) {
  while (at < attributes.size() && (IsHtmlBlank(attributes[at]) || attributes[at] == '/')) ++at;
  if (at >= attributes.size()) return std::nullopt;
  AttributeRead read;
  std::size_t i = at;
  while (i < attributes.size() && !EndsName(attributes[i])) ++i;
  // Taking the '=' as a one-character name moves the position forward; otherwise the loop in
  // Attribute would never end.
  if (i == at) ++i;  // a stray '=': skip it
  read.name = attributes.substr(at, i - at);
  while (i < attributes.size() && IsHtmlBlank(attributes[i])) ++i;
  // An attribute without '=' is present with an empty value, which differs from the nothing given
  // for an absent one.
  if (i >= attributes.size() || attributes[i] != '=') {
    read.next = i;
    return read;
  }
  ++i;
  while (i < attributes.size() && IsHtmlBlank(attributes[i])) ++i;
  if (i < attributes.size() && (attributes[i] == '"' || attributes[i] == '\'')) {
    const std::size_t close = attributes.find(attributes[i], i + 1);
    // An unclosed quote takes the rest of the text as its value. The next position is then past
    // the end, where ReadAttribute finds nothing more.
    const std::size_t valueEnd = close == std::string_view::npos ? attributes.size() : close;
    read.value = attributes.substr(i + 1, valueEnd - i - 1);
    read.next = valueEnd + 1;
    return read;
  }
  // Only a blank ends an unquoted value, so href=/a/b keeps its slashes.
  const std::size_t valueBegin = i;
  while (i < attributes.size() && !IsHtmlBlank(attributes[i])) ++i;
  read.value = attributes.substr(valueBegin, i - valueBegin);
  read.next = i;
  return read;
}

// Just past the '>' that ends the tag whose attributes start at `from`,
// skipping quoted values; the text's end when nothing ends it.
std::size_t TagEnd(std::string_view text, std::size_t from) {
  char quote = 0;
  for (std::size_t i = from; i < text.size(); ++i) {
    const char c = text[i];
    // Inside a quoted value a '>' is plain text, so title="a>b" does not end the tag; only the
    // same kind of quote closes the value.
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      // Only a quote that opens a value: after '=' and blanks.
      std::size_t before = i;
      while (before > from && IsHtmlBlank(text[before - 1])) --before;
      if (before > from && text[before - 1] == '=') quote = c;
    } else if (c == '>') {
      return i + 1;
    }
  }
  return text.size();
}

}  // namespace

bool HtmlTag::Is(std::string_view tagName) const {
  return CompareText(name, tagName, false) == 0;
}

std::optional<std::string_view> HtmlTag::Attribute(std::string_view attribute) const {
  for (std::optional<AttributeRead> read = ReadAttribute(attributes, 0); read;
       read = ReadAttribute(attributes, read->next)) {
    // The first attribute of that name wins when a tag repeats it.
    if (CompareText(read->name, attribute, false) == 0) return read->value;
  }
  return std::nullopt;
}

std::vector<std::string_view> HtmlTag::Classes() const {
  std::vector<std::string_view> words;
  const std::string_view list = Attribute("class").value_or(std::string_view());
  for (std::size_t i = 0; i < list.size();) {
    while (i < list.size() && IsHtmlBlank(list[i])) ++i;
    const std::size_t begin = i;
    while (i < list.size() && !IsHtmlBlank(list[i])) ++i;
    // Blanks at the list's end leave an empty word, which is not added.
    if (i > begin) words.push_back(list.substr(begin, i - begin));
  }
  return words;
}

bool HtmlTag::HasClass(std::string_view word) const {
  for (std::string_view listed : Classes())
    if (listed == word) return true;
  return false;
}

bool HtmlTagName::Is(std::string_view tagName) const {
  return CompareText(name, tagName, false) == 0;
}

std::optional<HtmlTagName> TagNameAt(std::string_view text, std::size_t at) {
  if (at >= text.size() || text[at] != '<') return std::nullopt;
  HtmlTagName tag;
  std::size_t i = at + 1;
  tag.closing = i < text.size() && text[i] == '/';
  if (tag.closing) ++i;
  // Turns away "<!--", "< 5" and a '<' at the text's end, which start no tag name.
  if (i >= text.size() || !IsLetter(text[i])) return std::nullopt;
  const std::size_t nameBegin = i;
  while (i < text.size() && !EndsName(text[i])) ++i;
  tag.name = text.substr(nameBegin, i - nameBegin);
  return tag;
}

std::optional<HtmlTag> TagAt(std::string_view text, std::size_t at) {
  const std::optional<HtmlTagName> name = TagNameAt(text, at);
  if (!name) return std::nullopt;
  HtmlTag tag;
  tag.begin = at;
  tag.closing = name->closing;
  tag.name = name->name;
  // The name is a view into the text, so its address gives the offset where the attributes start:
  // 3 for "<td>" at offset 0.
  const std::size_t i =
      static_cast<std::size_t>(name->name.data() - text.data()) + name->name.size();
  tag.end = TagEnd(text, i);
  // A tag cut off by the text's end has no '>' to drop, so its attributes run to the end.
  const std::size_t attributesEnd = tag.end > i && text[tag.end - 1] == '>' ? tag.end - 1 : tag.end;
  tag.attributes = text.substr(i, attributesEnd - i);
  return tag;
}

std::optional<HtmlTag> NextTag(std::string_view text, std::size_t from) {
  // A '<' that starts no tag is passed over and the search goes on just after it. To walk tag by
  // tag, pass the previous tag's end as the start, which also skips any '<' in its quoted values.
  for (std::size_t at = text.find('<', from); at != std::string_view::npos;
       at = text.find('<', at + 1)) {
    if (std::optional<HtmlTag> tag = TagAt(text, at)) return tag;
  }
  return std::nullopt;
}

std::string_view WithoutHtmlBlanks(std::string_view text) {
  while (!text.empty() && IsHtmlBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsHtmlBlank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace velkaro
