#include "history/rank_movers.h"

namespace velkaro {

// The diff gives `moved` only (every rank that changed, shifts by joins and
// leaves included), so the section says how many; climbed and fell, with
// rank before, rank now and places passed, take its place once the diff has them.
std::string RankMoverSection(const CrawlDiff& diff) {
  return "<h3>Rank changed</h3>\n<p id=\"ranks\">" + std::to_string(diff.moved.size()) +
         (diff.moved.size() == 1 ? " member's" : " members'") +
         " rank changed (joins and leaves included).</p>\n";
}

}  // namespace velkaro
