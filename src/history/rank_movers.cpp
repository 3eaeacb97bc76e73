/*
 * Turns the climbed and fell lists of a diff into two table sections, each row built by TableRow
 * and each heading carrying its list's count. Shifted ranks get only a counted sentence, with no
 * table.
 */
#include "history/rank_movers.h"

#include "history/html_text.h"
#include "history/report_tables.h"

namespace velkaro {
namespace {

// Used for both lists: `places` is printed as it comes, and the caller's last column heading says
// whether the member passed others or was passed.
std::vector<std::string> Rows(const std::vector<RankMove>& moves) {
  std::vector<std::string> rows;
  for (const RankMove& move : moves)
    rows.push_back(
        TableRow({move.member.name, move.member.userName.value_or(""), std::to_string(move.oldRank),
                  std::to_string(move.member.rank), std::to_string(move.places)}));
  return rows;
}

std::string Members(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " member" : " members");
}

}  // namespace

std::string RankMoverSection(const CrawlDiff& diff) {
  const std::size_t shifted = diff.shifted.size();
  return TableSection("climbed", "Climbed past others: " + Members(diff.climbed.size()),
                      {"Name", "User name", "Rank before", "Rank now", "Passed"},
                      Rows(diff.climbed), "Nobody climbed past another member.") +
         TableSection("fell", "Fell behind others: " + Members(diff.fell.size()),
                      {"Name", "User name", "Rank before", "Rank now", "Passed by"},
                      Rows(diff.fell), "Nobody fell behind another member.") +
         "<p id=\"shifted\">" + std::to_string(shifted) + (shifted == 1 ? " rank" : " ranks") +
         " shifted by joins and leaves.</p>\n";
}

}  // namespace velkaro
