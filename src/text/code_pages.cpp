#include "text/code_pages.h"

#include <unicode/translit.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace velkaro {
namespace {

const char* ConverterName(int codePage) {
  switch (codePage) {
    case kCodePageSystem:
    case kCodePageGbk:
      return "windows-936-2000";
    case kCodePageBig5:
      return "windows-950-2000";
    case kCodePageUtf8:
      return "UTF-8";
    default:
      return nullptr;
  }
}

// Scratch space a thread keeps between conversions: room for any member
// page, while one huge text does not leave its buffers resident for good.
constexpr std::size_t kScratchKeptBytes = 4 << 20;

template <typename String>
void ShrinkScratch(String& scratch) {
  if (scratch.capacity() * sizeof(typename String::value_type) > kScratchKeptBytes) {
    String().swap(scratch);
  }
}

// A character the target cannot hold becomes its substitute. ICU's own
// substitute callback drops the default-ignorable characters instead (soft
// hyphen, zero-width joiner, variation selectors...), which loses them
// without a trace.
void SubstituteEveryCharacter(const void*, UConverterFromUnicodeArgs* args, const UChar*, int32_t,
                              UChar32, UConverterCallbackReason reason, UErrorCode* status) {
  if (reason > UCNV_IRREGULAR) return;  // reset, close or clone: nothing to write
  *status = U_ZERO_ERROR;
  ucnv_cbFromUWriteSub(args, 0, status);
}

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};

// ICU converters keep state, so each thread gets its own, opened once.
UConverter* ConverterFor(int codePage) {
  thread_local std::map<int, std::unique_ptr<UConverter, ConverterCloser>> cache;
  auto found = cache.find(codePage);
  if (found != cache.end()) return found->second.get();
  const char* name = ConverterName(codePage);
  UErrorCode status = U_ZERO_ERROR;
  UConverter* converter = name != nullptr ? ucnv_open(name, &status) : nullptr;
  if (U_FAILURE(status)) converter = nullptr;
  if (converter != nullptr) {
    ucnv_setFromUCallBack(converter, SubstituteEveryCharacter, nullptr, nullptr, nullptr, &status);
  }
  cache[codePage].reset(converter);
  return converter;
}

// In GBK and Big5 a byte from 0x81 to 0xFE opens a two-byte character.
bool IsLeadByte(unsigned char c) {
  return c >= 0x81 && c <= 0xFE;
}

// The converter's reading of every two-byte GBK character, read out of it
// once; 0 where the pair is not one valid character. Pages are decoded
// through this table, and the converter sees only what the table lacks.
std::vector<char16_t> GbkPairTable() {
  std::vector<char16_t> table(0x10000, u'\0');
  UConverter* converter = ConverterFor(kCodePageGbk);
  if (converter == nullptr) return table;
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    for (int trail = 0x40; trail <= 0xFE; ++trail) {
      const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      UChar unit[4];
      UErrorCode status = U_ZERO_ERROR;
      int32_t n = ucnv_toUChars(converter, unit, 4, pair, 2, &status);
      if (U_SUCCESS(status) && n == 1 && unit[0] != 0xFFFD && unit[0] != 0x1A) {
        table[(lead << 8) | trail] = unit[0];
      }
    }
  }
  return table;
}

const std::vector<char16_t>& GbkPairs() {
  static const std::vector<char16_t> table = GbkPairTable();
  return table;
}

// Widens the ASCII bytes at text[i...] into units[out...]; eight at a time
// while they last.
void WidenAscii(std::string_view text, std::size_t& i, char16_t* units, std::size_t& out) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  while (i + 8 <= text.size()) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    if (word & kHighBits) break;
    for (int k = 0; k < 8; ++k) units[out + k] = static_cast<unsigned char>(text[i + k]);
    i += 8, out += 8;
  }
  for (; i < text.size() && static_cast<unsigned char>(text[i]) < 0x80; ++i) units[out++] = text[i];
}

// Decodes into `units` (grown as needed, so a thread's pages reuse one
// buffer) and returns the decoded part of it. All our code pages keep ASCII
// as it is, so ASCII runs are widened here; GBK pairs come from the table;
// the converter decodes what is left, in runs that never end inside a
// character.
std::u16string_view DecodeInto(std::u16string& units, std::string_view text, int codePage) {
  UConverter* converter = ConverterFor(codePage);
  if (converter == nullptr || text.empty()) return {};
  const std::vector<char16_t>& gbkPairs = GbkPairs();
  const bool isGbk = codePage == kCodePageGbk || codePage == kCodePageSystem;
  // Every input byte yields at most one UTF-16 unit in these code pages.
  if (units.size() < text.size()) units.resize(text.size());
  std::size_t out = 0, i = 0;
  while (i < text.size()) {
    WidenAscii(text, i, units.data(), out);
    while (isGbk && i + 1 < text.size()) {
      char16_t unit = gbkPairs[(static_cast<unsigned char>(text[i]) << 8) |
                               static_cast<unsigned char>(text[i + 1])];
      if (unit == 0) break;
      units[out++] = unit;
      i += 2;
    }
    const std::size_t runStart = i;
    while (i < text.size() && static_cast<unsigned char>(text[i]) >= 0x80) {
      i += IsLeadByte(static_cast<unsigned char>(text[i])) ? 2 : 1;
    }
    i = std::min(i, text.size());
    if (i == runStart) continue;
    UErrorCode status = U_ZERO_ERROR;
    int32_t n =
        ucnv_toUChars(converter, units.data() + out, static_cast<int32_t>(units.size() - out),
                      text.data() + runStart, static_cast<int32_t>(i - runStart), &status);
    if (U_FAILURE(status)) return {};
    out += static_cast<std::size_t>(n);
  }
  return std::u16string_view(units.data(), out);
}

std::u16string Decode(std::string_view text, int codePage) {
  std::u16string units;
  units.resize(DecodeInto(units, text, codePage).size());
  return units;
}

std::string Encode(std::u16string_view units, int codePage) {
  UConverter* converter = ConverterFor(codePage);
  if (converter == nullptr || units.empty()) return {};
  // Every UTF-16 unit needs at most three bytes in these code pages.
  thread_local std::string scratch;
  if (scratch.size() < units.size() * 3) scratch.resize(units.size() * 3);
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = ucnv_fromUChars(converter, scratch.data(), static_cast<int32_t>(scratch.size()),
                              units.data(), static_cast<int32_t>(units.size()), &status);
  std::string encoded;
  if (U_SUCCESS(status) || status == U_STRING_NOT_TERMINATED_WARNING) {
    encoded = scratch.substr(0, static_cast<std::size_t>(n));
  }
  ShrinkScratch(scratch);
  return encoded;
}

// Decodes `text` and encodes it again in another code page, through one
// reused buffer; `map` may change the units in between.
template <typename Map>
std::string Recode(std::string_view text, int from, int to, Map map) {
  thread_local std::u16string scratch;
  const std::size_t length = DecodeInto(scratch, text, from).size();
  for (std::size_t i = 0; i < length; ++i) scratch[i] = map(scratch[i]);
  std::string encoded = Encode(std::u16string_view(scratch.data(), length), to);
  ShrinkScratch(scratch);
  return encoded;
}

char16_t Unchanged(char16_t unit) {
  return unit;
}

// Up to the first zero byte: the conversions take their input as Text.
std::string_view UpToZero(std::string_view text) {
  return text.substr(0, text.find('\0'));
}

// GB2312 is the simplified character set: whatever it holds is simplified
// already (著 as in 著作, 乾 as in 乾坤), though the
// transliterator, reading each character as traditional, would change some.
void KeepGb2312AsItIs(std::vector<char16_t>& table) {
  constexpr int kFirstRow = 0xA1, kLastRow = 0xF7, kFirstCell = 0xA1, kLastCell = 0xFE;
  const std::vector<char16_t>& gbkPairs = GbkPairs();
  for (int row = kFirstRow; row <= kLastRow; ++row) {
    for (int cell = kFirstCell; cell <= kLastCell; ++cell) {
      const char16_t unit = gbkPairs[(row << 8) | cell];
      if (unit != 0) table[unit] = unit;
    }
  }
}

// The transliterator's character-by-character mapping of every BMP code
// unit, read out once: it maps one character at a time anyway, and a table
// lookup is a hundred times faster than running it over each page.
std::vector<char16_t> SimplifiedTable() {
  std::vector<char16_t> table(0x10000);
  for (std::size_t u = 0; u < table.size(); ++u) table[u] = static_cast<char16_t>(u);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Transliterator> transliterator(
      icu::Transliterator::createInstance("Traditional-Simplified", UTRANS_FORWARD, status));
  if (U_FAILURE(status) || transliterator == nullptr) return table;
  for (auto [first, last] : {std::pair{0x2E80, 0x9FFF}, std::pair{0xF900, 0xFAFF}}) {
    for (int u = first; u <= last; ++u) {
      icu::UnicodeString one(static_cast<UChar>(u));
      transliterator->transliterate(one);
      if (one.length() == 1) table[u] = one.charAt(0);
    }
  }
  KeepGb2312AsItIs(table);
  return table;
}

}  // namespace

std::u16string GbkToUtf16(std::string_view text) {
  return Decode(UpToZero(text), kCodePageGbk);
}

Text Utf16ToGbk(std::u16string_view units) {
  return Encode(units.substr(0, units.find(u'\0')), kCodePageGbk);
}

Bytes TextToUtf16(std::string_view text, int codePage) {
  std::u16string units = Decode(UpToZero(text), codePage);
  if (ConverterFor(codePage) == nullptr) return {};
  units.push_back(u'\0');
  Bytes out(units.size() * 2, '\0');
  for (std::size_t i = 0; i < units.size(); ++i) {
    out[2 * i] = static_cast<char>(units[i] & 0xFF);
    out[2 * i + 1] = static_cast<char>(units[i] >> 8);
  }
  return out;
}

Text Utf16ToText(std::string_view units, int codePage) {
  std::u16string native;
  native.reserve(units.size() / 2);
  for (std::size_t i = 0; i + 1 < units.size(); i += 2) {
    char16_t unit = static_cast<unsigned char>(units[i]) |
                    static_cast<char16_t>(static_cast<unsigned char>(units[i + 1]) << 8);
    if (unit == u'\0') break;
    native.push_back(unit);
  }
  return Encode(native, codePage);
}

Text Utf8ToGbk(std::string_view text) {
  return Recode(UpToZero(text), kCodePageUtf8, kCodePageGbk, Unchanged);
}

Text Big5ToGbk(std::string_view text) {
  return Recode(UpToZero(text), kCodePageBig5, kCodePageGbk, Unchanged);
}

namespace {

char16_t Simplified(char16_t unit) {
  static const std::vector<char16_t> toSimplified = SimplifiedTable();
  return toSimplified[unit];
}

}  // namespace

Text ToSimplifiedChinese(std::string_view text) {
  return Recode(UpToZero(text), kCodePageGbk, kCodePageGbk, Simplified);
}

// One pass instead of Big5 -> GBK -> simplified: the same result for every
// character GBK holds, and a traditional character missing from GBK whose
// simplified form is in it comes out simplified rather than as a substitute.
Text Big5ToSimplified(std::string_view text) {
  return Recode(UpToZero(text), kCodePageBig5, kCodePageGbk, Simplified);
}

}  // namespace velkaro
