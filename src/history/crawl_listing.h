// `velkaro crawls`: the recorded crawls, newest first, as lines for people
// or as a JSON array for scripts. Times are ISO 8601 with their offset.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <optional>
#include <vector>

#include "store/crawl.h"

namespace velkaro {

enum class ListingFormat { kText, kJson };

// "7  abc  complete  2026-05-03T09:15:00+08:00 .. 2026-05-03T09:31:12+08:00  pages 1-400 of 400
// 7980 names" per crawl (a running one adds "  on HOST (pid N)"), or the JSON array (id, forum,
// started, ended, status, first_page, last_page, page_count, names, host, pid: who runs or ran it).
[[nodiscard]] QByteArray CrawlListing(const std::vector<Crawl>& crawls, ListingFormat format);

// A time as the listings write it, with its offset; empty for none.
[[nodiscard]] QString TimeText(const std::optional<QDateTime>& time);

}  // namespace velkaro
