// The diff's rank changes in the report: who climbed past other members and
// who fell behind them, as two tables, and how many were only shifted by
// joins, leaves and those movers.
#pragma once

#include <string>

#include "store/crawl_diff.h"

namespace velkaro {

// The climbed and fell tables of `diff` (ids "climbed" and "fell"), a
// sentence instead of an empty one, and the count of shifted ranks.
[[nodiscard]] std::string RankMoverSection(const CrawlDiff& diff);

}  // namespace velkaro
