#include "text/code_pages.h"

#include <unicode/translit.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <map>
#include <memory>

namespace velkaro {
namespace {

const char* ConverterName(int codePage) {
  switch (codePage) {
    case kCodePageSystem:
    case kCodePageGbk: return "windows-936-2000";
    case kCodePageBig5: return "windows-950-2000";
    case kCodePageUtf8: return "UTF-8";
    default: return nullptr;
  }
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
  cache[codePage].reset(converter);
  return converter;
}

std::u16string Decode(std::string_view text, int codePage) {
  UConverter* converter = ConverterFor(codePage);
  if (converter == nullptr || text.empty()) return {};
  // Every input byte yields at most one UTF-16 unit in these code pages.
  std::u16string units(text.size() + 1, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = ucnv_toUChars(converter, units.data(), static_cast<int32_t>(units.size()), text.data(),
                            static_cast<int32_t>(text.size()), &status);
  if (U_FAILURE(status)) return {};
  units.resize(static_cast<std::size_t>(n));
  return units;
}

std::string Encode(std::u16string_view units, int codePage) {
  UConverter* converter = ConverterFor(codePage);
  if (converter == nullptr || units.empty()) return {};
  // Every UTF-16 unit needs at most three bytes in these code pages.
  std::string bytes(units.size() * 3 + 1, '\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = ucnv_fromUChars(converter, bytes.data(), static_cast<int32_t>(bytes.size()),
                              units.data(), static_cast<int32_t>(units.size()), &status);
  if (U_FAILURE(status)) return {};
  bytes.resize(static_cast<std::size_t>(n));
  return bytes;
}

// Up to the first zero byte: the conversions take their input as Text.
std::string_view UpToZero(std::string_view text) { return text.substr(0, text.find('\0')); }

}  // namespace

std::u16string GbkToUtf16(std::string_view text) { return Decode(UpToZero(text), kCodePageGbk); }

Text Utf16ToGbk(std::u16string_view units) {
  return BytesToText(Encode(units.substr(0, units.find(u'\0')), kCodePageGbk));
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
  return BytesToText(Encode(native, codePage));
}

Text Utf8ToGbk(std::string_view text) {
  return BytesToText(Encode(Decode(UpToZero(text), kCodePageUtf8), kCodePageGbk));
}

Text Big5ToGbk(std::string_view text) {
  return BytesToText(Encode(Decode(UpToZero(text), kCodePageBig5), kCodePageGbk));
}

Text ToSimplifiedChinese(std::string_view text) {
  thread_local std::unique_ptr<icu::Transliterator> toSimplified = [] {
    UErrorCode status = U_ZERO_ERROR;
    // 著 is a simplified character in its own right (著作); the table would
    // turn every one of them into 着, so it is left alone.
    std::unique_ptr<icu::Transliterator> t(icu::Transliterator::createInstance(
        u"[^\u8457] Traditional-Simplified", UTRANS_FORWARD, status));
    return U_SUCCESS(status) ? std::move(t) : nullptr;
  }();
  std::u16string units = GbkToUtf16(text);
  if (toSimplified == nullptr || units.empty()) return Text(UpToZero(text));
  icu::UnicodeString mapped(units.data(), static_cast<int32_t>(units.size()));
  toSimplified->transliterate(mapped);
  return Utf16ToGbk(std::u16string_view(mapped.getBuffer(), mapped.length()));
}

Text Big5ToSimplified(std::string_view text) { return ToSimplifiedChinese(Big5ToGbk(text)); }

}  // namespace velkaro
