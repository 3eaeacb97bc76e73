// A forum's history as the report shows it, read from the store in one
// pass: every complete crawl's member count and who joined and left since
// the complete crawl before it, and the member records of the newest two.
// Crawls that did not complete (stopped, blocked, failed, interrupted or
// still running) are counted but never compared. Each crawl's members are
// read once; joined and left come from sets of members, each member
// numbered by its key.
#pragma once

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "run/member_record.h"
#include "store/crawl_store.h"

namespace velkaro {

// One complete crawl as the charts show it.
struct CrawlPoint {
  std::int64_t id = 0;
  QDateTime started;
  std::int64_t members = 0;  // different members (a member listed twice counts once)
  std::int64_t joined = 0;   // since the complete crawl before; 0 for the first
  std::int64_t left = 0;
};

struct ForumHistory {
  QString forum;
  std::vector<CrawlPoint> crawls;      // the complete crawls, oldest first
  std::int64_t notCompared = 0;        // crawls that did not complete
  std::vector<MemberRecord> newest;    // the newest complete crawl's records, in order
  std::vector<MemberRecord> previous;  // the complete crawl before it; empty when there is none
  std::int64_t recordsRead = 0;        // member records read from the store, all crawls

  // Whether there is a complete crawl before the newest to compare with.
  [[nodiscard]] bool HasPrevious() const { return crawls.size() >= 2; }
};

// Reads `forum`'s history from `store`; nothing, with one sentence, when the
// store fails or holds no complete crawl of the forum.
[[nodiscard]] std::optional<ForumHistory> ReadForumHistory(CrawlStore& store, const QString& forum,
                                                           QString& error);

}  // namespace velkaro
