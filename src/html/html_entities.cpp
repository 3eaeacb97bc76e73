/*
 * Decodes character references in UTF-16 text in a single left-to-right walk. At each '&' the walk
 * asks ReferenceAt for a reference, which tries the numeric form or the short table of names; a
 * match is replaced and skipped whole, and otherwise the '&' is copied like any other unit.
 * Decoded characters are not read again, so they can't form a new reference.
 */
#include "html/html_entities.h"

#include <QString>
#include <algorithm>
#include <array>
#include <optional>

#include "text/code_pages.h"

namespace velkaro {
namespace {

constexpr char32_t kReplacementCharacter = 0xFFFD;
constexpr char32_t kLastCodePoint = 0x10FFFF;
constexpr char32_t kFirstSurrogate = 0xD800;
constexpr char32_t kLastSurrogate = 0xDFFF;
constexpr char32_t kFirstSupplementary = 0x10000;

struct NamedEntity {
  std::u16string_view name;  // between '&' and ';'
  char16_t character;
};
constexpr std::array<NamedEntity, 4> kNamedEntities = {{
    {u"amp", u'&'},
    {u"lt", u'<'},
    {u"gt", u'>'},
    {u"quot", u'"'},
}};

// A reference read at an '&': the character(s) it stands for and how many
// units it spans, '&' and ';' included.
struct Reference {
  std::u16string characters;
  std::size_t length = 0;
};

std::optional<int> DigitValue(char16_t c, int base) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (base == 16 && c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (base == 16 && c >= u'A' && c <= u'F') return c - u'A' + 10;
  return std::nullopt;
}

void AppendCodePoint(std::u16string& out, char32_t c) {
  if (c == 0 || c > kLastCodePoint || (c >= kFirstSurrogate && c <= kLastSurrogate))
    c = kReplacementCharacter;
  if (c < kFirstSupplementary) {
    out += static_cast<char16_t>(c);
    return;
  }
  // Split into a surrogate pair, ten bits each: U+1F600 leaves 0xF600, which gives 0xD83D and
  // 0xDE00.
  c -= kFirstSupplementary;
  out += static_cast<char16_t>(kFirstSurrogate + (c >> 10));
  out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
}

// "&#NNN;" or "&#xHH;" at `text[0]`; nothing when it is not one.
std::optional<Reference> NumericReference(std::u16string_view text) {
  std::size_t i = 2;  // past "&#"
  int base = 10;
  if (i < text.size() && (text[i] == u'x' || text[i] == u'X')) {
    base = 16;
    ++i;
  }
  const std::size_t firstDigit = i;
  char32_t value =
      0;  // held just past the last code point once it is beyond, so it cannot overflow
  for (; i < text.size() && DigitValue(text[i], base); ++i) {
    // Capping at each digit keeps the product within 32 bits however many digits follow, and the
    // capped value still becomes U+FFFD.
    value = std::min<char32_t>(value * base + *DigitValue(text[i], base), kLastCodePoint + 1);
  }
  // Needs at least one digit and a closing ';', so "&#;" and "&#65" stay as written.
  if (i == firstDigit || i >= text.size() || text[i] != u';') return std::nullopt;
  Reference reference;
  AppendCodePoint(reference.characters, value);
  reference.length = i + 1;
  return reference;
}

std::optional<Reference> ReferenceAt(std::u16string_view text) {
  if (text.size() > 1 && text[1] == u'#') return NumericReference(text);
  for (const NamedEntity& entity : kNamedEntities) {
    // Two more for '&' and ';': "&amp;" spans 5 units.
    const std::size_t length = entity.name.size() + 2;
    if (text.size() >= length && text.substr(1, entity.name.size()) == entity.name &&
        text[length - 1] == u';')
      return Reference{std::u16string(1, entity.character), length};
  }
  return std::nullopt;
}

}  // namespace

std::u16string DecodeHtmlEntities(std::u16string_view text) {
  std::u16string out;
  // Enough for the whole result, since a reference is always longer than what replaces it.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::optional<Reference> reference =
        text[i] == u'&' ? ReferenceAt(text.substr(i)) : std::nullopt;
    if (reference) {
      out += reference->characters;
      i += reference->length;
    } else {
      out += text[i++];
    }
  }
  return out;
}

std::string GbkHtmlToUtf8(std::string_view gbk) {
  // GBK is converted first because a reference may name a character that GBK lacks.
  return QString::fromStdU16String(DecodeHtmlEntities(GbkToUtf16(gbk))).toStdString();
}

}  // namespace velkaro
