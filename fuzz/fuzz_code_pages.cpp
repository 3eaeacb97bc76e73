// Code-page conversions over arbitrary bytes: no crash, sizes in bounds,
// and GBK that survives a round trip keeps surviving it.
#include <cstdlib>

#include "text/code_pages.h"

using namespace velkaro;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::u16string units = GbkToUtf16(bytes);
  if (units.size() > bytes.size()) abort();
  const Text gbk = Utf16ToGbk(units);
  if (Utf16ToGbk(GbkToUtf16(gbk)) != gbk) abort();
  (void)Utf8ToGbk(bytes);
  (void)Big5ToSimplified(bytes);
  (void)Big5ToGbk(bytes);
  (void)ToSimplifiedChinese(bytes);
  (void)Utf16ToText(TextToUtf16(bytes, kCodePageGbk), kCodePageUtf8);
  (void)Utf16ToText(bytes, kCodePageGbk);
  return 0;
}
