// A run recorded in the crawl store: the store opened and checked, and the
// crawl it records into, new or an unfinished one taken up again (unless
// the request asks for a fresh one). Everything here happens before the
// run's first request, so a refusal leaves the forum unasked.
#pragma once

#include <QString>
#include <memory>

#include "run/extraction_run.h"
#include "store/crawl_store.h"

namespace velkaro {

struct CrawlSession {
  StoreLocation location;
  std::unique_ptr<CrawlStore> store;
  ClaimedCrawl claimed;
  CrawlOwner owner;
};

// Opens the store `database` names (a file path or a postgresql:// address)
// with `use`, and claims the crawl `request` asks for; null, with one
// sentence, when the store is refused or the claim is (why then also in
// `refusal`, when given: another live process's, or complete too lately).
[[nodiscard]] std::unique_ptr<CrawlSession> OpenCrawlSession(const QString& database,
                                                             const CrawlRequest& request,
                                                             QString& error,
                                                             ClaimRefusal* refusal = nullptr);

// Claims the crawl `request` asks for in `store`, open at `location`, for
// a caller that claims several crawls over one connection: the session
// takes the store (its `store` member gives it back); on a refusal or a
// failure, with the sentence, the store stays with the caller.
[[nodiscard]] std::unique_ptr<CrawlSession> ClaimCrawlSession(std::unique_ptr<CrawlStore>& store,
                                                              const StoreLocation& location,
                                                              const CrawlRequest& request,
                                                              QString& error,
                                                              ClaimRefusal* refusal = nullptr);

// Points `run` at the pages the crawl still lacks: from its first page not
// wholly recorded, through the page count it was started with; with
// --stop-at-repeat the recorded pages count as seen. False, with the
// sentence, when the recorded pages cannot be read.
[[nodiscard]] bool ContinueFromRecordedPages(const CrawlSession& session, RunSettings& run,
                                             QString& error);

// "velkaro: crawl 7 of abc was left unfinished 3 days ago: abandoned;
// starting a new crawl" (at `nowMs`) when the claim abandoned a crawl too
// old to go on with; empty otherwise.
[[nodiscard]] QString AbandonedText(const CrawlSession& session, std::int64_t nowMs);

// "3 days", "5 hours", "40 minutes", "1 minute": how long `ms` is, roughly.
[[nodiscard]] QString AgeText(std::int64_t ms);

// "velkaro: continuing crawl 7 of abc at page 41 of 400", or that a crawl
// with every page recorded is finished from the database; empty for a new
// crawl.
[[nodiscard]] QString ContinuingText(const CrawlSession& session);

}  // namespace velkaro
