// `velkaro diff`: what changed between two crawls of a forum, as text for
// people, CSV (a row per change: change, name, user_name, old_rank,
// new_rank, old_level, new_level; the changes joined, left, moved, climbed,
// fell, level) or JSON (the lists joined, left, moved, climbed, fell,
// level_changed).
//
// The text leads with a summary, "+4 joined, -5 left, 1 climbed, 0 fell,
// 2 level (116 ranks shifted by joins and leaves)", then lists joined,
// left, climbed ("小明, rank 31 -> 30, passed 1"), fell ("小红, rank 3 ->
// 90, passed by 87") and level; the members only shifted are listed last,
// and only when asked for. A line names its member first: the name as it
// is, or, when it could be misread (empty, spaces at either end, a comma,
// a quote, a bracket, a line break or another control character), as a
// JSON string in double quotes, so that every member stays on one line.
#pragma once

#include <QByteArray>

#include "store/crawl.h"
#include "store/crawl_diff.h"

namespace velkaro {

enum class DiffFormat { kText, kCsv, kJson };

// Whether the text lists the members whose rank changed only because others joined, left or moved.
enum class ShiftedMembers { kCounted, kListed };

// The changes from crawl `from` to crawl `to` in `format`.
[[nodiscard]] QByteArray DiffListing(const Crawl& from, const Crawl& to, const CrawlDiff& diff,
                                     DiffFormat format,
                                     ShiftedMembers shifted = ShiftedMembers::kCounted);

// "+4 joined, -5 left, 1 climbed, 0 fell, 2 level (116 ranks shifted by joins and leaves)";
// "... (1 rank shifted by climbs and falls)" when nobody joined or left.
[[nodiscard]] QByteArray DiffSummary(const CrawlDiff& diff);

}  // namespace velkaro
