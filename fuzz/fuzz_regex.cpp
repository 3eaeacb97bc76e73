// The regex object with the program's pattern over arbitrary GBK pages: no
// crash, and every reported name lies inside the page.
#include <cstdlib>

#include "regex/regex_object.h"
#include "run/member_pattern.h"

using namespace velkaro;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string page(reinterpret_cast<const char*>(data), size);
  RegexObject regex;
  const bool ran = regex.Search(kMemberPattern, BytesToText(page));
  if (!ran && regex.MatchCount() != 0) abort();
  for (int j = 0; j <= regex.MatchCount() + 1; ++j) {
    int position = 0;
    const Text name = regex.SubMatchText(j, kMemberNameGroup, &position);
    if (position < -2 || position > static_cast<int>(page.size())) abort();
    (void)regex.MatchText(j, &position);
  }
  (void)regex.SubMatchCount();
  (void)regex.Replace("$2");
  return 0;
}
