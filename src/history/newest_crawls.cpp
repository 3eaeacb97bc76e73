#include "history/newest_crawls.h"

#include <algorithm>
#include <vector>

#include "history/crawl_pairs.h"

namespace velkaro {
namespace {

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
  const auto isComplete = [](const Crawl& crawl) {
    return crawl.status == CrawlStatus::kComplete;
  };
  const auto complete = std::count_if(crawls->begin(), crawls->end(), isComplete);
  if (complete < 2) {
    error = QStringLiteral("%1 has %2 complete crawl%3 recorded: two are needed to compare.")
                .arg(forum)
                .arg(complete)
                .arg(complete == 1 ? QString() : QStringLiteral("s"));
    return std::nullopt;
  }
  const auto newest = std::find_if(crawls->begin(), crawls->end(), isComplete);
  const std::optional<Crawl> older = CompleteOfSamePages(*crawls, *newest, true);
  if (!older) {
    error = QStringLiteral(
                "The newest complete crawl of %1 (%2) has no complete crawl of the same pages "
                "before it to compare with.")
                .arg(forum, AskedPagesText(*newest));
    return std::nullopt;
  }
  ComparedCrawls compared{*older, *newest, {}};
  const std::optional<CommonPages> pages = PagesToCompare(compared.older, compared.newer, error);
  if (!pages) return std::nullopt;
  std::optional<CrawlDiff> diff = DiffOnPages(store, compared.older, compared.newer, *pages, error);
  if (!diff) return std::nullopt;
  compared.diff = std::move(*diff);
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
