#include "history/newest_crawls.h"

#include <algorithm>
#include <climits>
#include <iterator>
#include <vector>

namespace velkaro {
namespace {

// The members of `crawl`'s pages `firstPage` through `lastPage`; nothing,
// with the sentence, when the store fails.
std::optional<std::vector<MemberRecord>> MembersOfPages(CrawlStore& store, const Crawl& crawl,
                                                        std::int64_t firstPage,
                                                        std::int64_t lastPage, QString& error) {
  std::vector<MemberRecord> members;
  const bool read = store.ReadPages(
      crawl.id, lastPage,
      [&members, firstPage](std::vector<MemberRecord>&& page) {
        if (page.empty() || page.front().page < firstPage) return;
        members.insert(members.end(), std::make_move_iterator(page.begin()),
                       std::make_move_iterator(page.end()));
      },
      error);
  if (!read) return std::nullopt;
  return members;
}

bool AskedSamePages(const Crawl& a, const Crawl& b) {
  return a.firstPage == b.firstPage && a.lastPageAsked == b.lastPageAsked;
}

// The last time the crawl gave a sign of life: its heartbeat or its end.
std::int64_t LastHeardMs(const Crawl& crawl) {
  const std::int64_t ended = crawl.ended ? crawl.ended->toMSecsSinceEpoch() : 0;
  return std::max(crawl.owner.heartbeatMs, ended);
}

}  // namespace

std::optional<ComparedCrawls> CompareNewestCrawls(CrawlStore& store, const QString& forum,
                                                  QString& error) {
  const std::optional<std::vector<Crawl>> crawls = store.Crawls(forum, error);
  if (!crawls) return std::nullopt;
  std::vector<Crawl> complete;
  for (const Crawl& crawl : *crawls)
    if (crawl.status == CrawlStatus::kComplete && complete.size() < 2) complete.push_back(crawl);
  if (complete.size() < 2) {
    error = QStringLiteral("%1 has %2 complete crawl%3 recorded: two are needed to compare.")
                .arg(forum)
                .arg(complete.size())
                .arg(complete.size() == 1 ? QString() : QStringLiteral("s"));
    return std::nullopt;
  }
  ComparedCrawls compared{complete[1], complete[0], {}};
  std::int64_t first = compared.older.firstPage;
  std::int64_t last = LLONG_MAX;
  if (!AskedSamePages(compared.older, compared.newer)) {
    first = std::max(compared.older.firstPage, compared.newer.firstPage);
    last = std::min(compared.older.lastPage, compared.newer.lastPage);
    if (last < first) {
      error = QStringLiteral("Crawls %1 and %2 of %3 read no page in common.")
                  .arg(compared.older.id)
                  .arg(compared.newer.id)
                  .arg(forum);
      return std::nullopt;
    }
  }
  const std::optional<std::vector<MemberRecord>> older =
      MembersOfPages(store, compared.older, first, last, error);
  if (!older) return std::nullopt;
  const std::optional<std::vector<MemberRecord>> newer =
      MembersOfPages(store, compared.newer, first, last, error);
  if (!newer) return std::nullopt;
  compared.diff = DiffCrawls(*older, *newer);
  return compared;
}

std::optional<Crawl> ContinuableCrawl(CrawlStore& store, const QString& forum, std::int64_t nowMs) {
  QString error;
  const std::optional<std::vector<Crawl>> crawls = store.Crawls(forum, error);
  if (!crawls || crawls->empty()) return std::nullopt;
  const Crawl& newest = crawls->front();
  if (!newest.Unfinished() || newest.AllPagesRecorded()) return std::nullopt;
  if (nowMs - LastHeardMs(newest) > kContinueWithinMs) return std::nullopt;
  return newest;
}

}  // namespace velkaro
