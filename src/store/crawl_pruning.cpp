/*
 * Chooses the crawls a prune removes, deletes them with their members, and measures and compacts
 * the store. CrawlsToPrune works on a list read earlier, so RemoveCrawls does not rely on it:
 * inside one write transaction it has UnchangedSinceRead look at each row again, and passes over a
 * crawl that has changed or is still being run. Deleting leaves free room inside the store; Space
 * reports it for SQLite, and Vacuum is the separate step that deals with it.
 */
#include "store/crawl_pruning.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <algorithm>

#include "store/crawl_store.h"

namespace velkaro {
namespace {

const QString kCannotBeRead = QStringLiteral("cannot be read");
const QString kCannotBeWritten = QStringLiteral("cannot be written");

// Whether a prune must keep `crawl` whatever the rule: its owner still runs it.
bool StillRunning(const Crawl& crawl) {
  // CrawlOfRow has already turned running crawls whose owner is gone into kInterrupted, so
  // kRunning here means an owner that was alive when the list was read.
  return crawl.status == CrawlStatus::kRunning;
}

// The status a crawl's row holds: an interrupted crawl is one still
// marked running whose owner is gone.
QString StoredStatusName(CrawlStatus status) {
  return CrawlStatusName(status == CrawlStatus::kInterrupted ? CrawlStatus::kRunning : status);
}

}  // namespace

std::int64_t LastHeardOfMs(const Crawl& crawl) {
  const std::int64_t ended = crawl.ended ? crawl.ended->toMSecsSinceEpoch() : 0;
  const std::int64_t started = crawl.started.toMSecsSinceEpoch();
  return std::max({crawl.owner.heartbeatMs, ended, started});
}

std::vector<Crawl> CrawlsToPrune(const std::vector<Crawl>& crawls, const PruneRule& rule,
                                 std::int64_t nowMs) {
  const auto newestComplete = std::find_if(crawls.begin(), crawls.end(), [](const Crawl& crawl) {
    return crawl.status == CrawlStatus::kComplete;
  });
  std::vector<Crawl> removed;
  for (auto crawl = crawls.begin(); crawl != crawls.end(); ++crawl) {
    // With no complete crawl, newestComplete is end() and spares nothing. A spared crawl still
    // takes up its place in the count below.
    if (crawl == newestComplete || StillRunning(*crawl)) continue;
    // The position counts from the newest: with keep at 2, crawls 0 and 1 stay and 2 onwards go,
    // save those spared above. Silence of exactly olderThan is not yet too old.
    const bool beyondKept = rule.keep && crawl - crawls.begin() >= *rule.keep;
    const bool tooOld = rule.olderThan && nowMs - LastHeardOfMs(*crawl) > rule.olderThan->count();
    if (beyondKept || tooOld) removed.push_back(*crawl);
  }
  return removed;
}

// Returns what was in fact removed, which can be fewer crawls than were given. One transaction
// spans the list, and a failure at any crawl returns before Commit.
std::optional<std::vector<PrunedCrawl>> CrawlStore::RemoveCrawls(const std::vector<Crawl>& crawls,
                                                                 QString& error) {
  return WithinLimit(error, [&]() -> std::optional<std::vector<PrunedCrawl>> {
    WriteTransaction transaction(db_, location_);
    if (!transaction.Begun(error)) return std::nullopt;
    std::vector<PrunedCrawl> removed;
    for (const Crawl& crawl : crawls) {
      std::optional<bool> unchanged = UnchangedSinceRead(crawl, error);
      if (!unchanged) return std::nullopt;
      if (!*unchanged) continue;
      QSqlQuery query(db_);
      query.prepare(QStringLiteral("DELETE FROM members WHERE crawl = ?"));
      query.addBindValue(static_cast<qlonglong>(crawl.id));
      if (!Run(query, kCannotBeWritten, error)) return std::nullopt;
      // Read before the next prepare, which replaces the result this count belongs to.
      const std::int64_t members = query.numRowsAffected();
      query.prepare(QStringLiteral("DELETE FROM crawls WHERE id = ?"));
      query.addBindValue(static_cast<qlonglong>(crawl.id));
      if (!Run(query, kCannotBeWritten, error)) return std::nullopt;
      removed.push_back(PrunedCrawl{crawl, members});
    }
    if (!transaction.Commit(error)) return std::nullopt;
    return removed;
  });
}

// nullopt is a failed read, false a crawl to leave alone. The owner comparison includes the
// heartbeat, so even one beat since the list was read spares the crawl.
std::optional<bool> CrawlStore::UnchangedSinceRead(const Crawl& crawl, QString& error) {
  QSqlQuery query(db_);
  // PostgreSQL: the row stays as read until the prune commits; a claim
  // that took it up first has committed by then, and is seen.
  query.prepare(
      QStringLiteral("SELECT status, owner_host, owner_pid, owner_start, heartbeat FROM "
                     "crawls WHERE id = ?") +
      (location_.engine == StoreEngine::kPostgresql ? QStringLiteral(" FOR UPDATE") : QString()));
  query.addBindValue(static_cast<qlonglong>(crawl.id));
  if (!Run(query, kCannotBeRead, error)) return std::nullopt;
  if (!query.next()) return false;  // removed by another prune meanwhile
  const QString status = query.value(0).toString();
  const CrawlOwner owner{query.value(1).toString(), query.value(2).toLongLong(),
                         query.value(3).toString(), query.value(4).toLongLong()};
  if (status != StoredStatusName(crawl.status) || !(owner == crawl.owner)) return false;
  // Equal fields do not prove the owner gone, so a row marked running is judged again by the
  // present clock.
  return !(status == CrawlStatusName(CrawlStatus::kRunning) &&
           OwnerIsAlive(owner, QDateTime::currentMSecsSinceEpoch()));
}

// For queries that must give a row: none at all counts as a failure too.
bool CrawlStore::RunForRow(QSqlQuery& query, QString& error) const {
  if (!Run(query, kCannotBeRead, error)) return false;
  if (query.next()) return true;
  error = Failure(kCannotBeRead, query.lastError());
  return false;
}

std::optional<StoreSpace> CrawlStore::Space(QString& error) {
  return WithinLimit(error, [&]() -> std::optional<StoreSpace> {
    QSqlQuery query(db_);
    if (location_.engine == StoreEngine::kPostgresql) {
      query.prepare(QStringLiteral(
          "SELECT pg_total_relation_size('crawls') + pg_total_relation_size('members')"));
      if (!RunForRow(query, error)) return std::nullopt;
      return StoreSpace{query.value(0).toLongLong(), std::nullopt};
    }
    query.prepare(
        QStringLiteral("SELECT page_count, freelist_count, page_size FROM pragma_page_count(), "
                       "pragma_freelist_count(), pragma_page_size()"));
    if (!RunForRow(query, error)) return std::nullopt;
    // page_count includes the free pages: 1000 pages of 4096 bytes with 250 free give used 4096000
    // and freeInside 1024000.
    const std::int64_t pageSize = query.value(2).toLongLong();
    return StoreSpace{query.value(0).toLongLong() * pageSize,
                      query.value(1).toLongLong() * pageSize};
  });
}

// No WriteTransaction here: both engines refuse VACUUM inside a transaction.
bool CrawlStore::Vacuum(QString& error) {
  return WithinLimit(error, [&] {
    QSqlQuery query(db_);
    if (location_.engine == StoreEngine::kPostgresql) {
      // Not a statement the server prepares: sent as it is.
      if (query.exec(QStringLiteral("VACUUM crawls, members"))) return true;
      error = Failure(kCannotBeWritten, query.lastError());
      return false;
    }
    query.prepare(QStringLiteral("VACUUM"));
    if (!Run(query, kCannotBeWritten, error)) return false;
    // In WAL mode the file shrinks only when the log is copied back into it.
    query.prepare(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    return Run(query, kCannotBeWritten, error);
  });
}

}  // namespace velkaro
