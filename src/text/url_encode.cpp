/*
 * Turns bytes into "%XX" and back. UrlEncode passes each byte that is not copied plain to
 * AppendPercentEncoded, while PercentDecode goes through the value once and does not decode its
 * own output, so "%2541" gives "%41".
 */
#include "text/url_encode.h"

#include "platform/event_pump.h"

namespace velkaro {
namespace {

bool IsPlainByte(unsigned char c) {
  return (c >= 0x2C && c <= 0x39) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The byte "%XX" at `value[at]` stands for; -1 when there is none there.
int EscapedByteAt(std::string_view value, std::size_t at) {
  if (at + 2 >= value.size()) return -1;
  const int high = HexDigitValue(value[at + 1]);
  const int low = HexDigitValue(value[at + 2]);
  return high < 0 || low < 0 ? -1 : high * 16 + low;
}

}  // namespace

void AppendPercentEncoded(Text& out, unsigned char c) {
  out += '%';
  // HexText drops leading zeros, so 0x05 needs one added to become "%05".
  if (c < 0x10) out += '0';
  out += HexText(c);
}

Text UrlEncode(std::string_view text, std::optional<bool> keepPlain) {
  // The loop reads this copy, so nothing that runs inside PumpEvents can change the bytes under
  // it.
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

Text PercentDecode(std::string_view value) {
  Text decoded;
  decoded.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    const int escaped = value[i] == '%' ? EscapedByteAt(value, i) : -1;
    // Leaves out both -1, no valid escape, and 0, which is "%00".
    if (escaped > 0) {
      decoded += static_cast<char>(escaped);
      // Skips the two hex digits; the loop's own step passes the "%".
      i += 2;
    } else {
      decoded += value[i] == '+' ? ' ' : value[i];
    }
  }
  return decoded;
}

}  // namespace velkaro
