// URL parts and percent-encoding over arbitrary bytes: no crash, and the
// encoding decodes back to its input.
#include <cstdlib>

#include "fuzz_input.h"
#include "text/url_encode.h"
#include "web/url_parts.h"

using namespace velkaro;

namespace {

// Undoes percent-encoding: "a%41" gives "aA", and bytes outside an escape are copied as they are.
std::string Decode(const std::string& encoded) {
  std::string out;
  for (size_t i = 0; i < encoded.size(); ++i) {
    if (encoded[i] == '%' && i + 2 < encoded.size() + 0 + 1) {
      out += static_cast<char>(std::strtol(encoded.substr(i + 1, 2).c_str(), nullptr, 16));
      // Together with the loop's own step this passes the whole three-character escape.
      i += 2;
    } else {
      out += encoded[i];
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const bool keepPlain = in.Flag();
  const std::string url = in.Text();
  (void)HostFromUrl(url);
  (void)PathFromUrl(url);
  (void)PortFromUrl(url);
  (void)HttpsPortFromUrl(url);
  (void)RequestUrl(url);
  // Only the part before the first zero byte is round-tripped; without one, find gives npos and
  // substr keeps everything.
  const std::string text = url.substr(0, url.find('\0'));
  const std::string encoded = UrlEncode(text, keepPlain);
  // The round trip must hold for both values of keepPlain.
  if (Decode(encoded) != text) abort();
  return 0;
}
