// The diff's rank changes in the report. Where the diff tells who climbed
// and who fell past other members, these are their two tables; until then
// the one figure the diff gives: how many members' ranks changed.
#pragma once

#include <string>

#include "store/crawl_diff.h"

namespace velkaro {

// The rank changes of `diff` as HTML (section id "ranks").
[[nodiscard]] std::string RankMoverSection(const CrawlDiff& diff);

}  // namespace velkaro
