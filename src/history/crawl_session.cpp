/*
 * Opens the crawl store, claims a crawl in it and prepares a run to go on where that crawl
 * stopped. OpenCrawlSession does the opening and passes the store to ClaimCrawlSession, whose
 * session the later steps read through `claimed`. ContinueFromRecordedPages needs a session whose
 * claim succeeded, as it reads pages through the session's store. AbandonedText and ContinuingText
 * only look at the claim and return an empty string when they have nothing to tell.
 */
#include "history/crawl_session.h"

#include <climits>

#include "history/crawl_replay.h"

namespace velkaro {

std::unique_ptr<CrawlSession> OpenCrawlSession(const QString& database, const CrawlRequest& request,
                                               QString& error, ClaimRefusal* refusal) {
  const std::optional<StoreLocation> location = StoreLocationOf(database, error);
  if (!location) return nullptr;
  std::unique_ptr<CrawlStore> store = CrawlStore::Open(*location, StoreUse::kRecord, error);
  if (!store) return nullptr;
  return ClaimCrawlSession(store, *location, request, error, refusal);
}

std::unique_ptr<CrawlSession> ClaimCrawlSession(std::unique_ptr<CrawlStore>& store,
                                                const StoreLocation& location,
                                                const CrawlRequest& request, QString& error,
                                                ClaimRefusal* refusal) {
  auto session = std::make_unique<CrawlSession>();
  session->location = location;
  session->owner = ThisProcess();
  std::optional<ClaimedCrawl> claimed = store->Claim(request, session->owner, error, refusal);
  if (!claimed) return nullptr;
  session->claimed = std::move(*claimed);
  // Moved only once the claim has succeeded: a refusal returns above with the caller's pointer
  // still holding the store, while after success that pointer is null.
  session->store = std::move(store);
  return session;
}

bool ContinueFromRecordedPages(const CrawlSession& session, RunSettings& run, QString& error) {
  if (!session.claimed.continued) return true;
  const Crawl& crawl = session.claimed.crawl;
  run.firstPage = session.claimed.nextPage;
  if (!crawl.lastPageAsked) {  // else the same count as the command gives
    if (const std::optional<std::int64_t> count = crawl.pageCount) {
      // The store counts in 64 bits and the run in int, so a larger count is capped: with a 32-bit
      // int, 5000000000 becomes 2147483647.
      const int pageCount = static_cast<int>(std::min<std::int64_t>(*count, INT_MAX));
      run.pageCountFromForum = false;
      // Captured by value, since the callback stays in `run` after this function has returned.
      run.askPageCount = [pageCount](int& asked) {
        asked = pageCount;
      };
    }
  }
  // The rest serves the repeat check alone; a run without it needs no recorded pages read.
  if (!run.stopAtRepeat) return true;
  std::optional<std::vector<SeenPage>> seen =
      RecordedPagesSeen(*session.store, crawl.id, crawl.lastPage, error);
  if (!seen) return false;
  run.pagesSeen = std::move(*seen);
  return true;
}

QString AgeText(std::int64_t ms) {
  constexpr std::int64_t kMinuteMs = 60 * 1000;
  constexpr std::int64_t kHourMs = 60 * kMinuteMs;
  constexpr std::int64_t kDayMs = 24 * kHourMs;
  const auto counted = [](std::int64_t count, const char* unit) {
    return QStringLiteral("%1 %2%3").arg(count).arg(QLatin1String(unit),
                                                    count == 1 ? QString() : QStringLiteral("s"));
  };
  // Whole units are cut, not rounded: 5400000 ms is 90 minutes and gives "1 hour". Anything under
  // a minute, zero and negative spans included, gives "1 minute".
  if (ms >= kDayMs) return counted(ms / kDayMs, "day");
  if (ms >= kHourMs) return counted(ms / kHourMs, "hour");
  return counted(std::max<std::int64_t>(ms / kMinuteMs, 1), "minute");
}

QString AbandonedText(const CrawlSession& session, std::int64_t nowMs) {
  const std::optional<Crawl>& abandoned = session.claimed.abandoned;
  if (!abandoned) return {};
  // A crawl without a heartbeat is aged from its start.
  const std::int64_t heardMs = abandoned->owner.heartbeatMs > 0
                                   ? abandoned->owner.heartbeatMs
                                   : abandoned->started.toMSecsSinceEpoch();
  return QStringLiteral(
             "velkaro: crawl %1 of %2 was left unfinished %3 ago: abandoned; starting a new crawl")
      .arg(abandoned->id)
      .arg(abandoned->forum, AgeText(nowMs - heardMs));
}

QString ContinuingText(const CrawlSession& session) {
  if (!session.claimed.continued) return {};
  const Crawl& crawl = session.claimed.crawl;
  // Without a known last page the text shows "?" and cannot say that all is recorded. With 400
  // known, next page 401 means that no page is left, while 400 still continues.
  const std::int64_t last = crawl.LastPageKnown();
  if (last > 0 && session.claimed.nextPage > last)
    return QStringLiteral(
               "velkaro: finishing crawl %1 of %2 from the database: its pages are all "
               "recorded")
        .arg(crawl.id)
        .arg(crawl.forum);
  return QStringLiteral("velkaro: continuing crawl %1 of %2 at page %3 of %4")
      .arg(crawl.id)
      .arg(crawl.forum)
      .arg(session.claimed.nextPage)
      .arg(last > 0 ? QString::number(last) : QStringLiteral("?"));
}

}  // namespace velkaro
