#include "text/url_encode.h"

#include "platform/event_pump.h"

namespace velkaro {
namespace {

bool IsPlainByte(unsigned char c) {
  return (c >= 0x2C && c <= 0x39) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

Text UrlEncode(std::string_view text, std::optional<bool> keepPlain) {
  const Bytes bytes = TextToBytes(text);
  const bool keep = keepPlain.value_or(false);
  Text encoded;
  encoded.reserve(bytes.size() * 3);
  for (unsigned char c : bytes) {
    if (keep && IsPlainByte(c)) {
      encoded += CharFromCode(c);
    } else {
      encoded += '%';
      if (c < 0x10) encoded += '0';
      encoded += HexText(c);
    }
    PumpEvents();
  }
  return encoded;
}

}  // namespace velkaro
