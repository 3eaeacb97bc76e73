// Regex speed on one member-ranking page (about 130 KB of GBK, 20 members):
// our full path (GBK -> UTF-16, search, group texts back to GBK) next to a
// bare PCRE2-JIT search over the already converted UTF-16 text.
#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <cstdio>

#include "bench_support.h"
#include "regex/regex_object.h"
#include "run/member_pattern.h"
#include "support/forum_pages.h"
#include "text/code_pages.h"

using namespace velkaro;

namespace {

constexpr int kPages = 2000;

// Counts matches by restarting each search at the end of the one before. This needs a pattern that
// cannot match empty text, as start would then stay put and the loop never end. Any negative code
// ends the count, an error as well as no match.
int BareSearch(pcre2_code* code, pcre2_match_data* data, std::u16string_view text) {
  int found = 0;
  for (PCRE2_SIZE start = 0;; ++found) {
    // The first call checks that the whole text is valid UTF-16; later calls skip this, since the
    // text has not changed and start lies on a match end.
    int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), start,
                         found ? PCRE2_NO_UTF_CHECK : 0, data, nullptr);
    if (rc < 0) return found;
    start = pcre2_get_ovector_pointer(data)[1];
  }
}

}  // namespace

int main() {
  const std::string page = forum::MemberPage(forum::NamesOnPage(1, 20));
  const std::u16string units = GbkToUtf16(page);
  const std::u16string pattern = GbkToUtf16(kMemberPattern);

  int error;
  PCRE2_SIZE offset;
  pcre2_code* code =
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                    PCRE2_UTF | PCRE2_CASELESS | PCRE2_MULTILINE, &error, &offset, nullptr);
  // pcre2_match then takes the JIT code by itself, so BareSearch needs no separate call.
  pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
  pcre2_match_data* data = pcre2_match_data_create_from_pattern(code, nullptr);

  int bareFound = 0, oursFound = 0;
  double bare = bench::BestSeconds(5, [&] {
    for (int i = 0; i < kPages; ++i) bareFound = BareSearch(code, data, units);
  });
  RegexObject regex;
  std::size_t nameBytes = 0;
  double ours = bench::BestSeconds(5, [&] {
    for (int i = 0; i < kPages; ++i) {
      SearchForMembers(regex, page);
      oursFound = regex.MatchCount();
      // Matches count from 1. Summing the sizes makes use of each converted name, so the
      // conversion cannot be optimised away.
      for (int j = 1; j <= oursFound; ++j)
        nameBytes += regex.SubMatchText(j, kMemberNameGroup).size();
    }
  });
  pcre2_match_data_free(data);
  pcre2_code_free(code);

  // Each time covers kPages searches: 0.2 s over 2000 pages is 100 us a page.
  const double bareUs = bare / kPages * 1e6, oursUs = ours / kPages * 1e6;
  std::printf("page: %zu bytes, %d matches (bare %d)\n", page.size(), oursFound, bareFound);
  std::printf(
      "| regex per page | ours (full path) | bare PCRE2-JIT over UTF-16 | ratio "
      "|\n|---|---|---|---|\n");
  std::printf("| program pattern, global, ignore case | %.1f us | %.1f us | %.2f |\n", oursUs,
              bareUs, oursUs / bareUs);
  bench::ResultRow("regex, one 130 KB page, full path", oursUs, "bare PCRE2-JIT over UTF-16",
                   bareUs, "us");
  // Exits with 1 when no name text came back at all.
  return nameBytes == 0;
}
