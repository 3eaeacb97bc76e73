// The report's tables as HTML: the newest crawl's whole member table (with
// the filter box the script shows), the newest diff's joined, left and
// level lists, and who gained the most experience. Every name is escaped.
#pragma once

#include <string>
#include <vector>

#include "run/member_record.h"
#include "store/crawl_diff.h"

namespace velkaro {

// How many members the experience table lists at most.
inline constexpr std::size_t kMostGainers = 10;

// The member table (id "members"), a row per record, in the crawl's order.
[[nodiscard]] std::string MemberTable(const std::vector<MemberRecord>& members);

// Tables of who joined, who left and whose level changed (ids "joined",
// "left", "level"); a sentence instead of an empty table.
[[nodiscard]] std::string DiffTables(const CrawlDiff& diff);

// The members whose experience grew most from `previous` to `newest`
// (id "gainers"), most first; a sentence when nobody's grew.
[[nodiscard]] std::string GainersTable(const std::vector<MemberRecord>& previous,
                                       const std::vector<MemberRecord>& newest);

// A heading and a table with `head` cells over `rows` (each already HTML),
// or the heading and `none` when there are no rows.
[[nodiscard]] std::string TableSection(const std::string& id, const std::string& heading,
                                       const std::vector<std::string>& head,
                                       const std::vector<std::string>& rows,
                                       const std::string& none);

// A row of cells, each text escaped.
[[nodiscard]] std::string TableRow(const std::vector<std::string>& cells);

}  // namespace velkaro
