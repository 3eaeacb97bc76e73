// `velkaro diff`: what changed between two crawls of a forum, as text for
// people (a one-line summary, "+4 joined, -5 left, 118 moved, 2 level",
// then the lists), CSV (a row per change: change, name, user_name,
// old_rank, new_rank, old_level, new_level) or JSON.
#pragma once

#include <QByteArray>

#include "store/crawl.h"
#include "store/crawl_diff.h"

namespace velkaro {

enum class DiffFormat { kText, kCsv, kJson };

// The changes from crawl `from` to crawl `to` of `forum` in `format`.
[[nodiscard]] QByteArray DiffListing(const Crawl& from, const Crawl& to, const CrawlDiff& diff,
                                     DiffFormat format);

// "+4 joined, -5 left, 118 moved, 2 level"
[[nodiscard]] QByteArray DiffSummary(const CrawlDiff& diff);

}  // namespace velkaro
