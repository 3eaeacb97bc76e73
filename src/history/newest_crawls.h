// What the window asks of a forum's history: its two newest complete
// crawls compared, whether it has a crawl to report on, and the unfinished
// crawl a new run may go on with.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>

#include "store/crawl.h"
#include "store/crawl_diff.h"
#include "store/crawl_store.h"

namespace velkaro {

// Two crawls of a forum and what changed between them.
struct ComparedCrawls {
  Crawl older;
  Crawl newer;
  CrawlDiff diff;
};

// The forum's newest complete crawl compared with the complete crawl of the
// same pages before it (crawl_pairs.h), as the command line's diff does;
// nothing, with one sentence, when the store fails or holds no such pair.
[[nodiscard]] std::optional<ComparedCrawls> CompareNewestCrawls(CrawlStore& store,
                                                                const QString& forum,
                                                                QString& error);

// Whether the forum has a complete crawl to report on; when not, why in
// `error`: the window's own sentence, or the store's failure.
[[nodiscard]] bool HasCompleteCrawl(CrawlStore& store, const QString& forum, QString& error);

// The forum's newest crawl when it is unfinished (stopped, blocked, failed
// or interrupted), heard of within kContinueWithinMs before `nowMs` and
// still lacking a page: the crawl a run may go on with at lastPage + 1.
// Nothing when there is none or the store fails.
[[nodiscard]] std::optional<Crawl> ContinuableCrawl(CrawlStore& store, const QString& forum,
                                                    std::int64_t nowMs);

}  // namespace velkaro
