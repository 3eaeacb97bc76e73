// The cost of member records (--format lines, csv, json) next to what the
// run does for the text format anyway, measured in the same run: the
// pattern's search over the member lines and the decorated names. Pages
// in the service's markup: a real one (130 KB, 20 members) and one of
// 100,000 members.
#include <cstdio>

#include "bench_support.h"
#include "regex/regex_object.h"
#include "run/extraction_run.h"
#include "run/member_lines.h"
#include "run/member_pattern.h"
#include "run/member_records.h"
#include "run/name_decoration.h"
#include "support/forum_pages.h"

using namespace velkaro;

namespace {

std::string Page(int members, int filler) {
  std::vector<forum::MemberRow> rows;
  for (int i = 0; i < members; ++i)
    rows.push_back({forum::MemberName(i), forum::MemberName(i), i < 3 ? 0 : i + 1, i % 18 + 1,
                    1000 + i, i % 7 == 0});
  return forum::RankingPage(rows, filler);
}

// The text format's work on a page: search and decorated names.
std::size_t TextPath(RegexObject& regex, const std::string& page) {
  SearchForMembers(regex, MemberLines(page));
  Text names;
  for (int j = 1; j <= regex.MatchCount(); ++j)
    names += DecoratedName(regex.SubMatchText(j, kMemberNameGroup), false, false);
  return names.size();
}

struct Figures {
  double text = 0, records = 0;
  std::size_t count = 0;
};

Figures Measure(const std::string& page, int rounds, int repeats) {
  RegexObject regex;
  Figures figures;
  figures.text = bench::BestSeconds(rounds, [&] {
    for (int i = 0; i < repeats; ++i) bench::RequireBaseline(TextPath(regex, page) > 0, "names");
  });
  figures.records = bench::BestSeconds(rounds, [&] {
    for (int i = 0; i < repeats; ++i)
      figures.count = MemberRecordsOf(regex, page, PagePart{1}).size();
  });
  figures.text /= repeats;
  figures.records /= repeats;
  return figures;
}

}  // namespace

int main() {
  return bench::RunChecked([] {
    const std::string real = Page(20, forum::kRealPageFiller);
    const std::string large = Page(100000, 0);
    const Figures small = Measure(real, 5, 500);
    const Figures big = Measure(large, 3, 1);
    bench::RequireBaseline(small.count == 20 && big.count == 100000, "record counts");
    std::printf(
        "| page | text path (search + names) | records on top | ratio |\n|---|---|---|---|\n");
    std::printf("| 130 KB, 20 members | %.1f us | %.1f us | %.2f |\n", small.text * 1e6,
                small.records * 1e6, small.records / small.text);
    std::printf("| %zu bytes, 100,000 members | %.1f ms | %.1f ms | %.2f |\n", large.size(),
                big.text * 1e3, big.records * 1e3, big.records / big.text);
    bench::ResultRow("member records, one 130 KB page", small.records * 1e6,
                     "search + names of the same page", small.text * 1e6, "us");
    bench::ResultRow("member records, one page of 100,000 members", big.records * 1e3,
                     "search + names of the same page", big.text * 1e3, "ms");
    return 0;
  });
}
