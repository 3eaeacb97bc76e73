// Which two crawls of a forum are compared, and on which pages: the same
// rules for the command line's diff and the window's comparison. Two
// crawls that asked for the same pages are compared on all they read;
// others only on the pages both read whole, so that a week is never
// compared with half of another.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "store/crawl.h"
#include "store/crawl_diff.h"
#include "store/crawl_store.h"

namespace velkaro {

// Whether two crawls asked for the same pages: the same first page and the
// same last page asked (or both as many as the forum has).
[[nodiscard]] bool SamePages(const Crawl& a, const Crawl& b);

// "pages 1-50", "pages 1-all": the pages a crawl asked for.
[[nodiscard]] QString AskedPagesText(const Crawl& crawl);

// "1-6", "none": the pages a crawl holds whole.
[[nodiscard]] QString WholePagesText(const Crawl& crawl);

// The newest complete crawl in `crawls` (newest first) of the same pages
// as `other`, older than it (`older`) or newer; nothing when there is none.
[[nodiscard]] std::optional<Crawl> CompleteOfSamePages(const std::vector<Crawl>& crawls,
                                                       const Crawl& other, bool older);

// The pages a pair is compared on.
struct CommonPages {
  std::int64_t first = 0;
  std::int64_t last = 0;
  bool onlyThoseBothRead = false;  // the pair asked for different pages
};

// All the pages when `from` and `to` asked for the same ones, else those
// both read whole; nothing, with the sentence, when they have none in
// common.
[[nodiscard]] std::optional<CommonPages> PagesToCompare(const Crawl& from, const Crawl& to,
                                                        QString& error);

// What changed from `from` to `to` on `pages`; nothing, with the sentence,
// when the store fails.
[[nodiscard]] std::optional<CrawlDiff> DiffOnPages(CrawlStore& store, const Crawl& from,
                                                   const Crawl& to, const CommonPages& pages,
                                                   QString& error);

}  // namespace velkaro
