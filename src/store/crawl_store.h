// The crawl store: every crawl and the member records of each of its
// pages, in a SQLite file or a PostgreSQL database, through Qt SQL (one
// code path for both engines; every statement takes its values as bound
// parameters).
//
// Opening checks before it writes anything: a file that is not a SQLite
// database, or carries another program's application id, a database
// holding tables that are not ours, or one written by a newer schema is
// refused with one sentence and left as it was. An empty database gets the
// schema; an older schema of ours is migrated in one transaction. SQLite
// runs in WAL mode with a busy timeout and takes its write lock at the
// start of every write transaction, so several processes may record into
// one file at once.
//
// A page's records and the crawl's progress go in one transaction: a page
// is either wholly recorded or not at all. Failures are values: false or
// nothing, with one sentence in `error`.
#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "run/member_record.h"
#include "store/call_watchdog.h"
#include "store/crawl.h"
#include "store/crawl_pruning.h"
#include "store/store_location.h"
#include "store/write_transaction.h"

namespace velkaro {

class OpenSqliteFile;

// The schema this program writes; a database of a later one is refused,
// one of an earlier one migrated.
inline constexpr int kSchemaVersion = 2;
// What our SQLite files carry as PRAGMA application_id: "VLKR".
inline constexpr std::int32_t kSqliteApplicationId = 0x564C4B52;

// How long an unfinished crawl may stay silent (no page, no heartbeat, no
// end) and still be continued.
inline constexpr std::int64_t kContinueWithinMs = 24LL * 60 * 60 * 1000;

// A crawl as a command asks for it.
struct CrawlRequest {
  QString forum;
  std::int64_t firstPage = 1;
  std::optional<std::int64_t> lastPageAsked;  // none: as many as the forum has
  bool fresh = false;                         // start anew even when an unfinished crawl is there
  // An unfinished crawl last heard of longer ago than this is abandoned,
  // not continued.
  std::int64_t continueWithinMs = kContinueWithinMs;
  // --every: nothing is claimed while the newest complete crawl of the
  // same pages ended less than this long ago.
  std::optional<std::int64_t> everyMs = std::nullopt;
};

// Why a claim took nothing although the store answered.
enum class ClaimDenial {
  kNone,
  kRunElsewhere,      // another live process runs the crawl
  kRecentlyComplete,  // a complete crawl ended within CrawlRequest::everyMs
};

// A claim refused for a ClaimDenial, with the crawl it was refused for.
struct ClaimRefusal {
  ClaimDenial denial = ClaimDenial::kNone;
  Crawl crawl;
};

// The crawl a command records into.
struct ClaimedCrawl {
  Crawl crawl;
  bool continued = false;  // an unfinished crawl, taken up again
  // The first page not wholly recorded; past the last page when every
  // page is recorded and the crawl only lacks its end.
  std::int64_t nextPage = 1;
  // The unfinished crawl this claim marked abandoned (too old to go on
  // with) before it started `crawl`, so the caller can say so.
  std::optional<Crawl> abandoned;
};

// How long one store call may wait for a PostgreSQL server before it fails
// (a little over the server's own statement limit).
inline constexpr std::chrono::milliseconds kCallLimit{90 * 1000};

// A page's end as the crawl records it.
struct PageProgress {
  std::int64_t page = 0;
  std::int64_t lastPage = 0;              // the crawl's pages are whole through this one
  std::optional<std::int64_t> pageCount;  // the forum's, once known
};

// What a command does with the store: records crawls into it (made when
// missing), or only reads one that holds crawls.
enum class StoreUse { kRecord, kRead };

class CrawlStore {
 public:
  // Opens the store at `location`, making the schema in an empty one when
  // recording; null, with the sentence, when it is refused or cannot be
  // reached.
  [[nodiscard]] static std::unique_ptr<CrawlStore> Open(const StoreLocation& location, StoreUse use,
                                                        QString& error);
  // Another connection to a store this process has opened already, for
  // another thread: the engine's settings only, no checks. (Opening a
  // SQLite file this process holds open never reads it outside SQLite:
  // closing a descriptor of it would drop the locks its connections hold;
  // see open_sqlite_files.h.)
  [[nodiscard]] static std::unique_ptr<CrawlStore> Connect(const StoreLocation& location,
                                                           QString& error);
  ~CrawlStore();
  CrawlStore(const CrawlStore&) = delete;
  CrawlStore& operator=(const CrawlStore&) = delete;

  // PostgreSQL: how long each call below may wait for the server before it
  // fails, saying the server did not answer (the connection is closed
  // then, and later calls fail too). Default kCallLimit.
  void SetCallLimit(std::chrono::milliseconds limit);

  // Takes up the forum's newest unfinished crawl of the same pages for
  // `owner` (even one with every page recorded, which then only needs its
  // end), or starts a new one: always with `fresh`, and after marking that
  // crawl abandoned when it was last heard of longer ago than
  // `request.continueWithinMs`. Nothing, with the sentence, when that
  // crawl is run by another live process, when a complete crawl ended
  // within `request.everyMs` (both then also said in `refusal`, when
  // given), or when the store fails.
  [[nodiscard]] std::optional<ClaimedCrawl> Claim(const CrawlRequest& request,
                                                  const CrawlOwner& owner, QString& error,
                                                  ClaimRefusal* refusal = nullptr);
  // Records the members of a page that was fetched (none for a failed
  // page), with the crawl's progress and `owner`'s heartbeat, in one
  // transaction. False when the crawl is no longer `owner`'s.
  [[nodiscard]] bool RecordPage(std::int64_t crawl, const PageProgress& progress,
                                const std::vector<MemberRecord>& members, const CrawlOwner& owner,
                                QString& error);
  // Notes where the crawl's names begin in the file they are appended to.
  // False when the crawl is no longer `owner`'s or the store fails.
  [[nodiscard]] bool SetAppendMark(std::int64_t crawl, const AppendMark& mark,
                                   const CrawlOwner& owner, QString& error);
  // Renews `owner`'s heartbeat on the crawl; false, with the sentence, when
  // the store fails or the crawl is no longer `owner`'s.
  [[nodiscard]] bool Beat(std::int64_t crawl, const CrawlOwner& owner, QString& error);
  // Ends the crawl with `status` (kFailed for a run a store failure ended),
  // now; false when the crawl is no longer `owner`'s or the store fails.
  [[nodiscard]] bool EndCrawl(std::int64_t crawl, CrawlStatus status, const CrawlOwner& owner,
                              QString& error);

  // The crawls (of `forum` only, when given), newest first; a running
  // crawl whose owner is gone says kInterrupted.
  [[nodiscard]] std::optional<std::vector<Crawl>> Crawls(const std::optional<QString>& forum,
                                                         QString& error);
  // The member records of `crawl` from its first page through `lastPage`,
  // a page at a time, in order.
  [[nodiscard]] bool ReadPages(std::int64_t crawl, std::int64_t lastPage,
                               const std::function<void(std::vector<MemberRecord>&&)>& page,
                               QString& error);

  // Pruning (crawl_pruning.cpp).
  // Removes `crawls` (one forum's, as CrawlsToPrune chose them) with their
  // member records, in one transaction; a crawl changed since it was read
  // (taken up, ended, removed meanwhile) is kept. The crawls removed;
  // nothing, with the sentence, when the store fails (none is removed then).
  [[nodiscard]] std::optional<std::vector<PrunedCrawl>> RemoveCrawls(
      const std::vector<Crawl>& crawls, QString& error);
  // The room the crawls take; nothing, with the sentence, when it cannot be read.
  [[nodiscard]] std::optional<StoreSpace> Space(QString& error);
  // Gives free room back (SQLite: VACUUM, the file shrinks; PostgreSQL:
  // VACUUM of the tables); false, with the sentence, when it fails.
  [[nodiscard]] bool Vacuum(QString& error);

 private:
  CrawlStore(StoreLocation location, QString connectionName);
  // What opening does once connected: the checks, the schema and the
  // SQLite settings.
  [[nodiscard]] QString Prepare(StoreUse use);
  // Makes the connection; the sentence when it cannot be made.
  [[nodiscard]] QString MakeConnection();
  [[nodiscard]] QString CheckTables(const QStringList& tables);
  // Whether the file holds only our tables (or none); the sentence when not.
  [[nodiscard]] QString CheckOwnership();
  [[nodiscard]] QString MakeSchema();
  // Refuses a newer schema and migrates an older one.
  [[nodiscard]] QString CheckVersion();
  // The schema version recorded; nothing when there is none.
  [[nodiscard]] std::optional<int> SchemaVersion(QString& text);
  // Brings a schema of `version` up to kSchemaVersion, in one transaction.
  [[nodiscard]] QString Migrate();
  [[nodiscard]] QString UseWriteAheadLog();
  // WAL and synchronous=NORMAL, for a SQLite store that records.
  [[nodiscard]] QString SetUpSqlite(StoreUse use);
  // PostgreSQL: waits for and holds the advisory lock named by `key` until
  // the transaction ends (SQLite's write lock serialises already).
  [[nodiscard]] bool LockForTransaction(const QString& key, QString& error);
  // Runs the prepared `query`; false, with the sentence, when it fails.
  [[nodiscard]] bool Run(QSqlQuery& query, const QString& what, QString& error) const;
  [[nodiscard]] QString Failure(const QString& what, const QSqlError& error) const;
  // The newest crawl of the request's forum and pages (only a complete one
  // with `completeOnly`); nothing when there is none or, with `error`, the
  // store fails.
  [[nodiscard]] std::optional<Crawl> NewestOfSamePages(const CrawlRequest& request, QString& error,
                                                       bool completeOnly = false);
  // Inside a claim: the refusal when the request may take nothing now.
  [[nodiscard]] std::optional<ClaimRefusal> RefusalOf(const CrawlRequest& request,
                                                      const std::optional<Crawl>& newest,
                                                      QString& error);
  [[nodiscard]] bool TakeUp(Crawl& crawl, const CrawlOwner& owner, QString& error);
  [[nodiscard]] bool MarkAbandoned(Crawl& crawl, QString& error);
  [[nodiscard]] std::optional<Crawl> Start(const CrawlRequest& request, const CrawlOwner& owner,
                                           QString& error);
  // Runs `query`, an update of the crawl that matches only while `owner`
  // runs it; false, with the sentence, when it fails or matched nothing.
  [[nodiscard]] bool UpdateOwnCrawl(QSqlQuery& query, std::int64_t crawl, QString& error) const;

  // Whether `crawl`'s row is still as read and its owner does not run it;
  // false when it is gone; nothing, with the sentence, when the store fails.
  [[nodiscard]] std::optional<bool> UnchangedSinceRead(const Crawl& crawl, QString& error);
  // Runs the prepared `query` and moves to its first row; false, with the
  // sentence, when it fails or gives none.
  [[nodiscard]] bool RunForRow(QSqlQuery& query, QString& error) const;

  // Statements kept prepared across pages; `sql` holds placeholders only.
  QSqlQuery& Prepared(const QString& sql);
  // The insert of `rows` members at once.
  QSqlQuery& MemberInsert(std::size_t rows);
  [[nodiscard]] bool InsertMembers(std::int64_t crawl, std::int64_t page,
                                   const std::vector<MemberRecord>& members, QString& error);

  // Runs `call` watched by the call limit; a failure past the limit says
  // the server did not answer.
  template <typename Call>
  auto WithinLimit(QString& error, Call&& call) -> decltype(call()) {
    ArmCall();
    auto result = call();
    DisarmCall();
    if (!result && CallExpired()) error = NotAnswered();
    return result;
  }
  void ArmCall();
  void DisarmCall();
  [[nodiscard]] bool CallExpired() const;
  [[nodiscard]] QString NotAnswered() const;

  // Members per insert statement: a page's twenty go in one.
  static constexpr std::size_t kRowsPerInsert = 50;

  StoreLocation location_;
  QString connectionName_;
  std::unique_ptr<OpenSqliteFile> openFile_;  // a SQLite file's place among those open
  QSqlDatabase db_;
  std::map<QString, std::unique_ptr<QSqlQuery>> prepared_;
  std::unique_ptr<CallWatchdog> watchdog_;  // PostgreSQL only
  bool readOnly_ = false;                   // SQLite: a connection that only judges the file
  std::chrono::milliseconds callLimit_ = kCallLimit;
};

}  // namespace velkaro
