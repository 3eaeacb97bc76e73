// Crawl histories for the report's tests, its benchmark and its screenshot:
// complete (or unfinished) crawls recorded into a store through the store's
// own calls, their start set to a chosen moment, and a generator of a
// forum's history (members joining, leaving, gaining experience).
#pragma once

#include <QDateTime>
#include <QTimeZone>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "run/member_record.h"
#include "store/crawl_store.h"

namespace velkaro::testing {

// A member record as a crawl of page-less tests records it.
[[nodiscard]] MemberRecord TestMember(std::int64_t rank, std::string name,
                                      std::optional<std::string> userName, int level,
                                      std::int64_t experience);

// Records `members` (20 to a page, ranks as given) as a crawl of `forum`
// that ends with `status`, started at `started`; its id, or 0 with the
// sentence in `error`.
[[nodiscard]] std::int64_t RecordCrawl(const QString& database, const QString& forum,
                                       std::vector<MemberRecord> members, CrawlStatus status,
                                       const QDateTime& started, QString& error);

// How a generated forum changes from one crawl to the next.
struct HistoryShape {
  int crawls = 10;
  int members = 200;       // in the first crawl
  int joinsPerMille = 15;  // of the members, per crawl
  int leavesPerMille = 10;
  unsigned seed = 1;
  QDateTime firstStart = QDateTime(QDate(2026, 1, 4), QTime(20, 0), QTimeZone(8 * 3600));
  int daysApart = 7;
};

// Records a generated history of `forum`: `shape.crawls` complete crawls,
// ranked by experience; false, with the sentence, when the store fails.
[[nodiscard]] bool GenerateHistory(const QString& database, const QString& forum,
                                   const HistoryShape& shape, QString& error);

}  // namespace velkaro::testing
