/*
 * Answers questions about a forum's latest crawls: how the newest complete one differs from an
 * earlier one of the same pages, whether a complete one exists, and whether the newest can be
 * continued. Each function reads the crawl list from the store anew, and those that pick a crawl
 * rely on the newest standing first. Store errors are passed on as they come, except by
 * ContinuableCrawl, which reports none.
 */
#include "history/newest_crawls.h"

#include <algorithm>
#include <vector>

#include "history/crawl_pairs.h"

namespace velkaro {
namespace {

// The last time the crawl gave a sign of life: its heartbeat or its end.
std::int64_t LastHeardMs(const Crawl& crawl) {
  // A crawl with neither gives 0, so its age comes out as the whole of nowMs.
  const std::int64_t ended = crawl.ended ? crawl.ended->toMSecsSinceEpoch() : 0;
  return std::max(crawl.owner.heartbeatMs, ended);
}

// The sentence for a forum with no crawl recorded.
QString NoCrawlOf(const QString& forum) {
  return QStringLiteral("还没有 %1 的提取记录。").arg(forum);
}

// "第 1-5 页", or "第 3 页起的所有页" for a crawl of every page.
QString AskedPagesInChinese(const Crawl& crawl) {
  if (!crawl.lastPageAsked) return QStringLiteral("第 %1 页起的所有页").arg(crawl.firstPage);
  return QStringLiteral("第 %1-%2 页").arg(crawl.firstPage).arg(*crawl.lastPageAsked);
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
  // The window's own sentences, in its language; the store's stay as the
  // command line says them.
  if (crawls->empty()) {
    error = NoCrawlOf(forum);
    return std::nullopt;
  }
  if (complete < 2) {
    error = QStringLiteral("%1 只记录了 %2 次完整的提取，比较需要两次。").arg(forum).arg(complete);
    return std::nullopt;
  }
  // Cannot miss, as at least two complete crawls were counted above; newer crawls that did not
  // complete are passed over.
  const auto newest = std::find_if(crawls->begin(), crawls->end(), isComplete);
  const std::optional<Crawl> older = CompleteOfSamePages(*crawls, *newest, true);
  // Two complete crawls may still cover different pages, as 1-5 and 1-400 do, and then there is no
  // pair to compare.
  if (!older) {
    error = QStringLiteral("%1 最近一次完整的提取（%2）之前没有同样页数的完整提取。")
                .arg(forum, AskedPagesInChinese(*newest));
    return std::nullopt;
  }
  // The diff starts empty and is filled in last, once PagesToCompare and DiffOnPages have both
  // succeeded.
  ComparedCrawls compared{*older, *newest, {}};
  const std::optional<CommonPages> pages = PagesToCompare(compared.older, compared.newer, error);
  if (!pages) return std::nullopt;
  std::optional<CrawlDiff> diff = DiffOnPages(store, compared.older, compared.newer, *pages, error);
  if (!diff) return std::nullopt;
  compared.diff = std::move(*diff);
  return compared;
}

bool HasCompleteCrawl(CrawlStore& store, const QString& forum, QString& error) {
  const std::optional<std::vector<Crawl>> crawls = store.Crawls(forum, error);
  if (!crawls) return false;
  const auto complete = std::count_if(crawls->begin(), crawls->end(), [](const Crawl& crawl) {
    return crawl.status == CrawlStatus::kComplete;
  });
  if (complete > 0) return true;
  error = crawls->empty() ? NoCrawlOf(forum)
                          : QStringLiteral("还没有 %1 的完整提取记录（%2 次没有完成）。")
                                .arg(forum)
                                .arg(crawls->size());
  return false;
}

std::optional<Crawl> ContinuableCrawl(CrawlStore& store, const QString& forum, std::int64_t nowMs) {
  // Dropped on return: a store that cannot be read looks the same to the caller as a forum with
  // nothing to continue.
  QString error;
  const std::optional<std::vector<Crawl>> crawls = store.Crawls(forum, error);
  if (!crawls || crawls->empty()) return std::nullopt;
  // Only the newest crawl is considered: an older unfinished one behind a complete one is not
  // offered.
  const Crawl& newest = crawls->front();
  if (!newest.Unfinished() || newest.AllPagesRecorded()) return std::nullopt;
  // A crawl last heard from exactly kContinueWithinMs ago still qualifies.
  if (nowMs - LastHeardMs(newest) > kContinueWithinMs) return std::nullopt;
  return newest;
}

}  // namespace velkaro
