#include "text/url_encode.h"

#include "platform/event_pump.h"

namespace velkaro {
namespace {

bool IsPlainByte(unsigned char c) {
  return (c >= 0x2C && c <= 0x39) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

void AppendPercentEncoded(Text& out, unsigned char c) {
  out += '%';
  if (c < 0x10) out += '0';
  out += HexText(c);
}

Text UrlEncode(std::string_view text, std::optional<bool> keepPlain) {
  const Bytes bytes = TextToBytes(text);
  const bool keep = keepPlain.value_or(false);
  Text encoded;
  encoded.reserve(bytes.size() * 3);
  for (unsigned char c : bytes) {
    if (keep && IsPlainByte(c)) {
      encoded += CharFromCode(c);
    } else {
      AppendPercentEncoded(encoded, c);
    }
    PumpEvents();
  }
  return encoded;
}

}  // namespace velkaro
