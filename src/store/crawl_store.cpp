/*
 * Keeps crawls and their members in SQLite or PostgreSQL and ties a running crawl to one owner.
 * Claim continues or starts a crawl and writes the owner into its row; RecordPage, SetAppendMark,
 * Beat and EndCrawl then update that row only while it is running and still names that owner, so a
 * process whose crawl was taken over fails at its next write. Crawls and ReadPages read back what
 * was kept. These operations do their database work inside WithinLimit, and their statements
 * report failures through Run.
 */
#include "store/crawl_store.h"

#include <QDateTime>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>
#include <algorithm>

#include "store/store_failure.h"

#include <libpq-fe.h>

namespace velkaro {
namespace {

const QString kCrawlColumns = QStringLiteral(
    "id, forum, started, ended, first_page, last_page_asked, page_count, status, last_page, "
    "names, owner_host, owner_pid, owner_start, heartbeat, append_path, append_device, "
    "append_inode, append_base");

const QString kMemberColumns =
    QStringLiteral("page, rank, name, raw_name, user_name, level, experience, vip");

struct StatusName {
  CrawlStatus status;
  const char16_t* name;
};
// These names are what the status column holds, and the SQL below repeats 'running', 'complete'
// and 'abandoned' literally, so renaming one means changing the queries and the rows already
// stored.
constexpr StatusName kStatusNames[] = {
    {CrawlStatus::kRunning, u"running"},     {CrawlStatus::kComplete, u"complete"},
    {CrawlStatus::kStopped, u"stopped"},     {CrawlStatus::kBlocked, u"blocked"},
    {CrawlStatus::kFailed, u"failed"},       {CrawlStatus::kInterrupted, u"interrupted"},
    {CrawlStatus::kAbandoned, u"abandoned"},
};

const QString kCannotBeRead = QStringLiteral("cannot be read");
const QString kCannotBeWritten = QStringLiteral("cannot be written");

// Now, as local time with its offset: "2026-05-03T09:15:00+08:00".
QString NowText() {
  const QDateTime now = QDateTime::currentDateTime();
  // Without the fixed offset, a local time prints in ISO form with no offset at all. Fractions of
  // a second are dropped.
  return now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODate);
}

QVariant Nullable(const std::optional<std::int64_t>& value) {
  return value ? QVariant(static_cast<qlonglong>(*value))
               : QVariant(QMetaType(QMetaType::LongLong));
}

std::optional<std::int64_t> OptionalNumber(const QVariant& value) {
  if (value.isNull()) return std::nullopt;
  return value.toLongLong();
}

// The column `name` of the current row.
QVariant Column(const QSqlQuery& row, const char* name) {
  return row.value(QLatin1String(name));
}

// The path alone decides whether there is a mark. The casts undo those in SetAppendMark bit for
// bit: 18446744073709551615 is stored as -1 and comes back as 18446744073709551615.
std::optional<AppendMark> AppendMarkOfRow(const QSqlQuery& row) {
  if (Column(row, "append_path").isNull()) return std::nullopt;
  AppendMark mark;
  mark.path = Column(row, "append_path").toString();
  // Device and inode numbers are unsigned 64 bits, kept in a signed column.
  mark.device = static_cast<std::uint64_t>(Column(row, "append_device").toLongLong());
  mark.inode = static_cast<std::uint64_t>(Column(row, "append_inode").toLongLong());
  mark.base = Column(row, "append_base").toLongLong();
  return mark;
}

// A crawl from a row of kCrawlColumns.
Crawl CrawlOfRow(const QSqlQuery& row, std::int64_t nowMs) {
  Crawl crawl;
  crawl.id = Column(row, "id").toLongLong();
  crawl.forum = Column(row, "forum").toString();
  crawl.started = QDateTime::fromString(Column(row, "started").toString(), Qt::ISODate);
  if (const QVariant ended = Column(row, "ended"); !ended.isNull())
    crawl.ended = QDateTime::fromString(ended.toString(), Qt::ISODate);
  crawl.firstPage = Column(row, "first_page").toLongLong();
  crawl.lastPageAsked = OptionalNumber(Column(row, "last_page_asked"));
  crawl.pageCount = OptionalNumber(Column(row, "page_count"));
  crawl.status = CrawlStatusNamed(Column(row, "status").toString()).value_or(CrawlStatus::kFailed);
  crawl.lastPage = Column(row, "last_page").toLongLong();
  crawl.names = Column(row, "names").toLongLong();
  crawl.owner =
      CrawlOwner{Column(row, "owner_host").toString(), Column(row, "owner_pid").toLongLong(),
                 Column(row, "owner_start").toString(), Column(row, "heartbeat").toLongLong()};
  crawl.appendMark = AppendMarkOfRow(row);
  // Only a row marked running is doubted. Interrupted is worked out here at each reading, from
  // nowMs, and the row itself is not changed.
  if (crawl.status == CrawlStatus::kRunning && !OwnerIsAlive(crawl.owner, nowMs))
    crawl.status = CrawlStatus::kInterrupted;
  return crawl;
}

// Where each member column stands in a query's rows, looked up by name
// once per query rather than once per row.
struct MemberColumnIndex {
  explicit MemberColumnIndex(const QSqlQuery& query) {
    const QSqlRecord record = query.record();
    for (auto [index, name] : {std::pair{&page, "page"},
                               {&rank, "rank"},
                               {&name, "name"},
                               {&rawName, "raw_name"},
                               {&userName, "user_name"},
                               {&level, "level"},
                               {&experience, "experience"},
                               {&vip, "vip"}})
      *index = record.indexOf(QLatin1String(name));
  }
  int page, rank, name, rawName, userName, level, experience, vip;
};

MemberRecord MemberOfRow(const QSqlQuery& row, const MemberColumnIndex& at) {
  MemberRecord member;
  member.page = row.value(at.page).toLongLong();
  member.rank = row.value(at.rank).toLongLong();
  member.name = row.value(at.name).toString().toStdString();
  // Taken as bytes, not as text, so that a name that is not valid UTF-8 is not altered by
  // decoding.
  member.rawName = row.value(at.rawName).toByteArray().toStdString();
  if (const QVariant user = row.value(at.userName); !user.isNull())
    member.userName = user.toString().toStdString();
  if (const QVariant level = row.value(at.level); !level.isNull()) member.level = level.toInt();
  member.experience = OptionalNumber(row.value(at.experience));
  if (const QVariant vip = row.value(at.vip); !vip.isNull()) member.vip = vip.toInt() != 0;
  return member;
}

// The owner's part of a WHERE clause: the crawl is the owner's while it runs.
const QString kWhileOwned = QStringLiteral(
    "id = ? AND owner_host = ? AND owner_pid = ? AND owner_start = ? AND status = 'running'");

// Fills the four placeholders of kWhileOwned in their order. Values bind by position, so callers
// bind those of their SET clause first. The owner's heartbeat is left out of the condition because
// it changes while the crawl runs.
void BindOwnCrawl(QSqlQuery& query, std::int64_t crawl, const CrawlOwner& owner) {
  query.addBindValue(static_cast<qlonglong>(crawl));
  query.addBindValue(owner.host);
  query.addBindValue(static_cast<qlonglong>(owner.pid));
  query.addBindValue(owner.startMark);
}

// The last time the crawl gave a sign of life: its heartbeat, renewed by
// every page and by its end, or its end when that is later.
std::int64_t LastSignOfLifeMs(const Crawl& crawl) {
  const std::int64_t ended = crawl.ended ? crawl.ended->toMSecsSinceEpoch() : 0;
  return std::max(crawl.owner.heartbeatMs, ended);
}

// What two claims of the same crawl contend for: the forum and its pages.
QString ClaimKey(const CrawlRequest& request) {
  return QStringLiteral("claim\n%1\n%2\n%3")
      .arg(request.forum)
      .arg(request.firstPage)
      .arg(request.lastPageAsked ? QString::number(*request.lastPageAsked) : QStringLiteral("all"));
}

// The sentence for a claim refused for `refused`.
QString RefusalText(const ClaimRefusal& refused, const CrawlRequest& request) {
  const Crawl& crawl = refused.crawl;
  if (refused.denial == ClaimDenial::kRunElsewhere)
    return QStringLiteral(
               "Crawl %1 of %2 is being run by process %3 on %4; give --fresh to start another.")
        .arg(crawl.id)
        .arg(crawl.forum)
        .arg(crawl.owner.pid)
        .arg(crawl.owner.host);
  return QStringLiteral("Crawl %1 of %2 completed less than %3 s ago.")
      .arg(crawl.id)
      .arg(crawl.forum)
      .arg(request.everyMs.value_or(0) / 1000);
}

}  // namespace

QString CrawlStatusName(CrawlStatus status) {
  for (const StatusName& entry : kStatusNames)
    if (entry.status == status) return QString::fromUtf16(entry.name);
  return {};
}

std::optional<CrawlStatus> CrawlStatusNamed(const QString& name) {
  for (const StatusName& entry : kStatusNames)
    if (name == QString::fromUtf16(entry.name)) return entry.status;
  return std::nullopt;
}

// Everything from the lock to the commit is one transaction, so the crawl judged is the crawl
// changed. The newest crawl of the same pages can refuse the claim, be continued, or, when silent
// too long, be abandoned in favour of a new one; a finished crawl or a fresh request leads
// straight to Start. Refusal and failure both return nullopt with error set, but the refusal
// parameter is filled only for the former.
std::optional<ClaimedCrawl> CrawlStore::Claim(const CrawlRequest& request, const CrawlOwner& owner,
                                              QString& error, ClaimRefusal* refusal) {
  return WithinLimit(error, [&]() -> std::optional<ClaimedCrawl> {
    WriteTransaction transaction(db_, location_);
    // The lock comes before the read: two claims could otherwise both find no crawl and both start
    // one.
    if (!transaction.Begun(error) || !LockForTransaction(ClaimKey(request), error))
      return std::nullopt;
    QString readError;
    std::optional<Crawl> newest = NewestOfSamePages(request, readError);
    std::optional<ClaimRefusal> refused;
    if (readError.isEmpty()) refused = RefusalOf(request, newest, readError);
    // NewestOfSamePages and RefusalOf also return nullopt when there is nothing to report, so only
    // the text in readError tells a failure from that.
    if (!readError.isEmpty()) {
      error = readError;
      return std::nullopt;
    }
    if (refused) {
      error = RefusalText(*refused, request);
      if (refusal) *refusal = *refused;
      return std::nullopt;
    }
    ClaimedCrawl claimed;
    if (newest && newest->Unfinished() && !request.fresh) {
      const std::int64_t silentMs = QDateTime::currentMSecsSinceEpoch() - LastSignOfLifeMs(*newest);
      // With continueWithinMs at 3600000, a silence of 3600000 ms is continued and one of 3600001
      // ms abandoned.
      if (silentMs > request.continueWithinMs) {
        if (!MarkAbandoned(*newest, error)) return std::nullopt;
        claimed.abandoned = *newest;
      } else {
        if (!TakeUp(*newest, owner, error)) return std::nullopt;
        claimed.crawl = *newest;
        claimed.continued = true;
      }
    }
    if (!claimed.continued) {
      std::optional<Crawl> started = Start(request, owner, error);
      if (!started) return std::nullopt;
      claimed.crawl = *started;
    }
    if (!transaction.Commit(error)) return std::nullopt;
    // A continued crawl still carries the status and owner it was read with; set both to what its
    // row now holds.
    claimed.crawl.status = CrawlStatus::kRunning;
    claimed.crawl.owner = owner;
    // Start sets lastPage to firstPage - 1, so a new crawl begins at firstPage; one continued with
    // lastPage 7 goes on at 8.
    claimed.nextPage = claimed.crawl.lastPage + 1;
    return claimed;
  });
}

// PostgreSQL holds this lock until the transaction ends, so it must be taken inside one. It covers
// the case of no row yet, which FOR UPDATE cannot lock. Two keys with the same hash merely wait
// for each other.
bool CrawlStore::LockForTransaction(const QString& key, QString& error) {
  if (location_.engine != StoreEngine::kPostgresql) return true;
  QSqlQuery query(db_);
  query.prepare(QStringLiteral("SELECT pg_advisory_xact_lock(hashtextextended(?, 0))"));
  query.addBindValue(key);
  return Run(query, kCannotBeWritten, error);
}

// A fresh request gets past a crawl being run, but not past everyMs. A failed lookup returns
// nullopt with error set, which the caller must check before taking nullopt for consent.
std::optional<ClaimRefusal> CrawlStore::RefusalOf(const CrawlRequest& request,
                                                  const std::optional<Crawl>& newest,
                                                  QString& error) {
  if (newest && newest->status == CrawlStatus::kRunning && !request.fresh)
    return ClaimRefusal{ClaimDenial::kRunElsewhere, *newest};
  if (!request.everyMs) return std::nullopt;
  std::optional<Crawl> complete = newest && newest->status == CrawlStatus::kComplete
                                      ? newest
                                      : NewestOfSamePages(request, error, true);
  if (!complete || !complete->ended) return std::nullopt;
  const std::int64_t sinceMs =
      QDateTime::currentMSecsSinceEpoch() - complete->ended->toMSecsSinceEpoch();
  // With everyMs at 600000, a crawl that ended 599999 ms ago refuses the claim and one that ended
  // 600000 ms ago does not.
  if (sinceMs >= *request.everyMs) return std::nullopt;
  return ClaimRefusal{ClaimDenial::kRecentlyComplete, *complete};
}

std::optional<Crawl> CrawlStore::NewestOfSamePages(const CrawlRequest& request, QString& error,
                                                   bool completeOnly) {
  QSqlQuery query(db_);
  // A missing last page needs IS NULL, since = NULL matches no row. Its value is then not bound
  // below either, which keeps placeholders and values in step.
  QString sql = QStringLiteral("SELECT ") + kCrawlColumns +
                QStringLiteral(" FROM crawls WHERE forum = ? AND first_page = ? AND ") +
                (request.lastPageAsked ? QStringLiteral("last_page_asked = ?")
                                       : QStringLiteral("last_page_asked IS NULL")) +
                (completeOnly ? QStringLiteral(" AND status = 'complete'") : QString()) +
                QStringLiteral(" ORDER BY id DESC LIMIT 1");
  // Holds the row as read until the claim commits; a prune locks the same row in
  // UnchangedSinceRead and has to wait.
  if (location_.engine == StoreEngine::kPostgresql && !completeOnly)
    sql += QStringLiteral(" FOR UPDATE");
  query.prepare(sql);
  query.addBindValue(request.forum);
  query.addBindValue(static_cast<qlonglong>(request.firstPage));
  if (request.lastPageAsked) query.addBindValue(static_cast<qlonglong>(*request.lastPageAsked));
  if (!Run(query, kCannotBeRead, error) || !query.next()) return std::nullopt;
  return CrawlOfRow(query, QDateTime::currentMSecsSinceEpoch());
}

// Changes the row by id without asking who owns it, since it still names the former owner; Claim's
// checks and locks must come first. Once this commits, updates by a different former owner no
// longer match kWhileOwned and fail.
bool CrawlStore::TakeUp(Crawl& crawl, const CrawlOwner& owner, QString& error) {
  QSqlQuery query(db_);
  // The pages after the first gap are asked for again: drop what they had.
  query.prepare(QStringLiteral("DELETE FROM members WHERE crawl = ? AND page > ?"));
  query.addBindValue(static_cast<qlonglong>(crawl.id));
  query.addBindValue(static_cast<qlonglong>(crawl.lastPage));
  if (!Run(query, kCannotBeWritten, error)) return false;
  // names is counted anew because the delete above may have removed some. The crawl's id is bound
  // twice, for the count and for the row.
  query.prepare(QStringLiteral(
      "UPDATE crawls SET status = 'running', ended = NULL, owner_host = ?, owner_pid = ?, "
      "owner_start = ?, heartbeat = ?, names = (SELECT count(*) FROM members WHERE crawl = ?) "
      "WHERE id = ?"));
  query.addBindValue(owner.host);
  query.addBindValue(static_cast<qlonglong>(owner.pid));
  query.addBindValue(owner.startMark);
  query.addBindValue(static_cast<qlonglong>(owner.heartbeatMs));
  query.addBindValue(static_cast<qlonglong>(crawl.id));
  query.addBindValue(static_cast<qlonglong>(crawl.id));
  if (!Run(query, kCannotBeWritten, error)) return false;
  query.prepare(QStringLiteral("SELECT names FROM crawls WHERE id = ?"));
  query.addBindValue(static_cast<qlonglong>(crawl.id));
  if (!Run(query, kCannotBeRead, error)) return false;
  if (!query.next()) {
    error = Failure(kCannotBeRead, query.lastError());
    return false;
  }
  crawl.names = query.value(0).toLongLong();
  crawl.ended.reset();
  return true;
}

bool CrawlStore::MarkAbandoned(Crawl& crawl, QString& error) {
  QSqlQuery query(db_);
  query.prepare(QStringLiteral("UPDATE crawls SET status = 'abandoned' WHERE id = ?"));
  query.addBindValue(static_cast<qlonglong>(crawl.id));
  if (!Run(query, kCannotBeWritten, error)) return false;
  crawl.status = CrawlStatus::kAbandoned;
  return true;
}

std::optional<Crawl> CrawlStore::Start(const CrawlRequest& request, const CrawlOwner& owner,
                                       QString& error) {
  Crawl crawl;
  crawl.forum = request.forum;
  // The stored text is parsed back, so the crawl returned has the same start, in whole seconds, as
  // one read later.
  const QString started = NowText();
  crawl.started = QDateTime::fromString(started, Qt::ISODate);
  crawl.firstPage = request.firstPage;
  crawl.lastPageAsked = request.lastPageAsked;
  crawl.lastPage = request.firstPage - 1;
  QSqlQuery query(db_);
  query.prepare(QStringLiteral(
      "INSERT INTO crawls (forum, started, first_page, last_page_asked, status, last_page, names, "
      "owner_host, owner_pid, owner_start, heartbeat) "
      "VALUES (?, ?, ?, ?, 'running', ?, 0, ?, ?, ?, ?) RETURNING id"));
  query.addBindValue(request.forum);
  query.addBindValue(started);
  query.addBindValue(static_cast<qlonglong>(request.firstPage));
  query.addBindValue(Nullable(request.lastPageAsked));
  query.addBindValue(static_cast<qlonglong>(crawl.lastPage));
  query.addBindValue(owner.host);
  query.addBindValue(static_cast<qlonglong>(owner.pid));
  query.addBindValue(owner.startMark);
  query.addBindValue(static_cast<qlonglong>(owner.heartbeatMs));
  if (!Run(query, kCannotBeWritten, error)) return std::nullopt;
  if (!query.next()) {
    error = Failure(kCannotBeWritten, query.lastError());
    return std::nullopt;
  }
  crawl.id = query.value(0).toLongLong();
  query.finish();
  return crawl;
}

void CrawlStore::SetCallLimit(std::chrono::milliseconds limit) {
  callLimit_ = limit;
}

void CrawlStore::ArmCall() {
  if (!watchdog_) return;
  // The PostgreSQL driver's handle is a variant holding a PGconn*, so its data is a pointer to
  // that pointer. The socket is asked for at each call rather than kept, and -1 stands for no
  // connection, as it does in PQsocket.
  const QVariant handle = db_.driver()->handle();
  PGconn* connection =
      handle.isValid() ? *static_cast<PGconn* const*>(handle.constData()) : nullptr;
  watchdog_->Arm(connection ? PQsocket(connection) : -1, callLimit_);
}

void CrawlStore::DisarmCall() {
  if (watchdog_) watchdog_->Disarm();
}

bool CrawlStore::CallExpired() const {
  return watchdog_ && watchdog_->Expired();
}

QString CrawlStore::NotAnswered() const {
  return QStringLiteral("The database %1 did not answer within %2 s; its connection is closed.")
      .arg(location_.Shown())
      .arg(std::chrono::duration_cast<std::chrono::seconds>(callLimit_).count());
}

// error is written only on failure; Claim relies on this when it tests readError for being empty.
bool CrawlStore::Run(QSqlQuery& query, const QString& what, QString& error) const {
  if (query.exec()) return true;
  error = Failure(what, query.lastError());
  return false;
}

QString CrawlStore::Failure(const QString& what, const QSqlError& error) const {
  return StoreFailure(location_, what, error);
}

// For updates that end in kWhileOwned. No row is affected when the id, the owner or the running
// status does not match, so this turns a silent miss into an error. A matched row counts even when
// its values stay the same.
bool CrawlStore::UpdateOwnCrawl(QSqlQuery& query, std::int64_t crawl, QString& error) const {
  if (!Run(query, kCannotBeWritten, error)) return false;
  if (query.numRowsAffected() == 1) return true;
  error = QStringLiteral("Crawl %1 is no longer this process's: another process took it up.")
              .arg(crawl);
  return false;
}

// Keeps one prepared query per SQL text, for statements repeated at each page. The query is on the
// heap, so the reference stays valid while prepared_ grows. Executing it resets the bind position,
// so callers bind from the first placeholder again.
QSqlQuery& CrawlStore::Prepared(const QString& sql) {
  std::unique_ptr<QSqlQuery>& query = prepared_[sql];
  if (!query) {
    query = std::make_unique<QSqlQuery>(db_);
    query->prepare(sql);
  }
  return *query;
}

// rows must be at least 1, as the first row is written regardless. The text depends on the count,
// so each chunk size gets its own entry in prepared_.
QSqlQuery& CrawlStore::MemberInsert(std::size_t rows) {
  static const QString kStart = QStringLiteral(
      "INSERT INTO members (crawl, page, position, rank, name, raw_name, user_name, level, "
      "experience, vip) VALUES ");
  static const QString kRow = QStringLiteral("(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  QString sql = kStart + kRow;
  for (std::size_t i = 1; i < rows; ++i) sql += QStringLiteral(", ") + kRow;
  return Prepared(sql);
}

// Cuts the page into chunks: if kRowsPerInsert were 100, 250 members would go in as 100, 100 and
// 50. No members means no statement and success. Earlier chunks are already inserted when a later
// one fails, so this needs the caller's transaction.
bool CrawlStore::InsertMembers(std::int64_t crawl, std::int64_t page,
                               const std::vector<MemberRecord>& members, QString& error) {
  for (std::size_t first = 0; first < members.size(); first += kRowsPerInsert) {
    const std::size_t rows = std::min(kRowsPerInsert, members.size() - first);
    QSqlQuery& query = MemberInsert(rows);
    for (std::size_t i = first; i < first + rows; ++i) {
      const MemberRecord& m = members[i];
      query.addBindValue(static_cast<qlonglong>(crawl));
      query.addBindValue(static_cast<qlonglong>(page));
      // Counts through the whole page, not the chunk, because ReadPages restores the order by it.
      query.addBindValue(static_cast<qlonglong>(i));
      query.addBindValue(static_cast<qlonglong>(m.rank));
      query.addBindValue(QString::fromStdString(m.name));
      query.addBindValue(QByteArray::fromStdString(m.rawName));
      query.addBindValue(m.userName ? QVariant(QString::fromStdString(*m.userName))
                                    : QVariant(QMetaType(QMetaType::QString)));
      query.addBindValue(m.level ? QVariant(*m.level) : QVariant(QMetaType(QMetaType::Int)));
      query.addBindValue(Nullable(m.experience));
      query.addBindValue(m.vip ? QVariant(*m.vip ? 1 : 0) : QVariant(QMetaType(QMetaType::Int)));
    }
    if (!Run(query, kCannotBeWritten, error)) return false;
  }
  return true;
}

bool CrawlStore::RecordPage(std::int64_t crawl, const PageProgress& progress,
                            const std::vector<MemberRecord>& members, const CrawlOwner& owner,
                            QString& error) {
  return WithinLimit(error, [&] {
    WriteTransaction transaction(db_, location_);
    if (!transaction.Begun(error) || !InsertMembers(crawl, progress.page, members, error))
      return false;
    QSqlQuery& query =
        Prepared(QStringLiteral("UPDATE crawls SET last_page = ?, names = names + ?, "
                                "page_count = COALESCE(?, page_count), heartbeat = ? WHERE ") +
                 kWhileOwned);
    query.addBindValue(static_cast<qlonglong>(progress.lastPage));
    query.addBindValue(static_cast<qlonglong>(members.size()));
    query.addBindValue(Nullable(progress.pageCount));
    query.addBindValue(static_cast<qlonglong>(QDateTime::currentMSecsSinceEpoch()));
    BindOwnCrawl(query, crawl, owner);
    return UpdateOwnCrawl(query, crawl, error) && transaction.Commit(error);
  });
}

bool CrawlStore::SetAppendMark(std::int64_t crawl, const AppendMark& mark, const CrawlOwner& owner,
                               QString& error) {
  return WithinLimit(error, [&] {
    QSqlQuery query(db_);
    query.prepare(QStringLiteral("UPDATE crawls SET append_path = ?, append_device = ?, "
                                 "append_inode = ?, append_base = ? WHERE ") +
                  kWhileOwned);
    query.addBindValue(mark.path);
    query.addBindValue(static_cast<qlonglong>(mark.device));
    query.addBindValue(static_cast<qlonglong>(mark.inode));
    query.addBindValue(static_cast<qlonglong>(mark.base));
    BindOwnCrawl(query, crawl, owner);
    return UpdateOwnCrawl(query, crawl, error);
  });
}

bool CrawlStore::Beat(std::int64_t crawl, const CrawlOwner& owner, QString& error) {
  return WithinLimit(error, [&] {
    QSqlQuery query(db_);
    query.prepare(QStringLiteral("UPDATE crawls SET heartbeat = ? WHERE ") + kWhileOwned);
    query.addBindValue(static_cast<qlonglong>(QDateTime::currentMSecsSinceEpoch()));
    BindOwnCrawl(query, crawl, owner);
    return UpdateOwnCrawl(query, crawl, error);
  });
}

// With a status other than running, the row stops matching kWhileOwned, so no later Beat or
// RecordPage succeeds on it until a claim takes the crawl up.
bool CrawlStore::EndCrawl(std::int64_t crawl, CrawlStatus status, const CrawlOwner& owner,
                          QString& error) {
  return WithinLimit(error, [&] {
    QSqlQuery query(db_);
    query.prepare(QStringLiteral("UPDATE crawls SET status = ?, ended = ?, heartbeat = ? WHERE ") +
                  kWhileOwned);
    query.addBindValue(CrawlStatusName(status));
    query.addBindValue(NowText());
    query.addBindValue(static_cast<qlonglong>(QDateTime::currentMSecsSinceEpoch()));
    BindOwnCrawl(query, crawl, owner);
    return UpdateOwnCrawl(query, crawl, error);
  });
}

// No forum means the crawls of all forums. An empty list is a success; nullopt is a failure.
std::optional<std::vector<Crawl>> CrawlStore::Crawls(const std::optional<QString>& forum,
                                                     QString& error) {
  return WithinLimit(error, [&]() -> std::optional<std::vector<Crawl>> {
    QSqlQuery query(db_);
    // The rows are read once and in order, so the driver need not cache them. This must be set
    // before the query runs.
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT ") + kCrawlColumns + QStringLiteral(" FROM crawls") +
                  (forum ? QStringLiteral(" WHERE forum = ?") : QString()) +
                  QStringLiteral(" ORDER BY id DESC"));
    if (forum) query.addBindValue(*forum);
    if (!Run(query, kCannotBeRead, error)) return std::nullopt;
    std::vector<Crawl> crawls;
    // One clock reading serves the whole list, so all owners are judged at the same moment.
    const std::int64_t nowMs = QDateTime::currentMSecsSinceEpoch();
    while (query.next()) crawls.push_back(CrawlOfRow(query, nowMs));
    return crawls;
  });
}

// Hands over one page at a time, so that the crawl need not be held in memory whole. Pages without
// members get no call, and the callback runs while the query is still open.
bool CrawlStore::ReadPages(std::int64_t crawl, std::int64_t lastPage,
                           const std::function<void(std::vector<MemberRecord>&&)>& page,
                           QString& error) {
  return WithinLimit(error, [&] {
    QSqlQuery query(db_);
    query.setForwardOnly(true);
    query.prepare(
        QStringLiteral("SELECT ") + kMemberColumns +
        QStringLiteral(" FROM members WHERE crawl = ? AND page <= ? ORDER BY page, position"));
    query.addBindValue(static_cast<qlonglong>(crawl));
    query.addBindValue(static_cast<qlonglong>(lastPage));
    if (!Run(query, kCannotBeRead, error)) return false;
    const MemberColumnIndex columns(query);
    std::vector<MemberRecord> members;
    while (query.next()) {
      MemberRecord member = MemberOfRow(query, columns);
      // A change of page number closes a group, which is why the query sorts by page: rows of
      // pages 1, 1 and 2 give one call with two members here and one with a single member after
      // the loop.
      if (!members.empty() && members.back().page != member.page) {
        page(std::move(members));
        members.clear();  // valid after a move
      }
      members.push_back(std::move(member));
    }
    if (!members.empty()) page(std::move(members));
    return true;
  });
}

}  // namespace velkaro
