// Header text building and the cookies of a response header block, over
// arbitrary bytes: no crash, and one pair per Set-Cookie line.
#include <cstdlib>

#include "fuzz_input.h"
#include "web/request_headers.h"

using namespace velkaro;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const std::string block = in.Text();
  const ReceivedCookies received = CookiesInHeaderBlock(block);
  size_t semicolons = 0;
  for (char c : received.pairs) semicolons += c == ';';
  if (semicolons < received.cookies.size()) abort();
  HeaderInput request{in.Text(), in.Flag() ? "POST" : "GET", in.Text(), in.Text(), in.Text()};
  (void)CompleteHeaderText(request);
  (void)AgentFor(request.headers);
  return 0;
}
