#include "store/crawl_store.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace velkaro {
namespace {

const QString kCrawlColumns = QStringLiteral(
    "id, forum, started, ended, first_page, last_page_asked, page_count, status, last_page, "
    "names, owner_host, owner_pid, owner_start, heartbeat");

const QString kMemberColumns =
    QStringLiteral("page, rank, name, raw_name, user_name, level, experience, vip");

struct StatusName {
  CrawlStatus status;
  const char16_t* name;
};
constexpr StatusName kStatusNames[] = {
    {CrawlStatus::kRunning, u"running"}, {CrawlStatus::kComplete, u"complete"},
    {CrawlStatus::kStopped, u"stopped"}, {CrawlStatus::kBlocked, u"blocked"},
    {CrawlStatus::kFailed, u"failed"},   {CrawlStatus::kInterrupted, u"interrupted"},
};

// Now, as local time with its offset: "2026-05-03T09:15:00+08:00".
QString NowText() {
  const QDateTime now = QDateTime::currentDateTime();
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

// A crawl from a row of kCrawlColumns.
Crawl CrawlOfRow(const QSqlQuery& row, std::int64_t nowMs) {
  Crawl crawl;
  crawl.id = row.value(0).toLongLong();
  crawl.forum = row.value(1).toString();
  crawl.started = QDateTime::fromString(row.value(2).toString(), Qt::ISODate);
  if (!row.value(3).isNull())
    crawl.ended = QDateTime::fromString(row.value(3).toString(), Qt::ISODate);
  crawl.firstPage = row.value(4).toLongLong();
  crawl.lastPageAsked = OptionalNumber(row.value(5));
  crawl.pageCount = OptionalNumber(row.value(6));
  crawl.status = CrawlStatusNamed(row.value(7).toString()).value_or(CrawlStatus::kFailed);
  crawl.lastPage = row.value(8).toLongLong();
  crawl.names = row.value(9).toLongLong();
  crawl.owner = CrawlOwner{row.value(10).toString(), row.value(11).toLongLong(),
                           row.value(12).toString(), row.value(13).toLongLong()};
  if (crawl.status == CrawlStatus::kRunning && !OwnerIsAlive(crawl.owner, nowMs))
    crawl.status = CrawlStatus::kInterrupted;
  return crawl;
}

MemberRecord MemberOfRow(const QSqlQuery& row) {
  MemberRecord member;
  member.page = row.value(0).toLongLong();
  member.rank = row.value(1).toLongLong();
  member.name = row.value(2).toString().toStdString();
  member.rawName = row.value(3).toByteArray().toStdString();
  if (!row.value(4).isNull()) member.userName = row.value(4).toString().toStdString();
  if (!row.value(5).isNull()) member.level = row.value(5).toInt();
  member.experience = OptionalNumber(row.value(6));
  if (!row.value(7).isNull()) member.vip = row.value(7).toInt() != 0;
  return member;
}

void BindOwner(QSqlQuery& query, const CrawlOwner& owner) {
  query.addBindValue(owner.host);
  query.addBindValue(static_cast<qlonglong>(owner.pid));
  query.addBindValue(owner.startMark);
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

std::optional<ClaimedCrawl> CrawlStore::Claim(const CrawlRequest& request, const CrawlOwner& owner,
                                              QString& error) {
  if (!Begin(error)) return std::nullopt;
  QString readError;
  std::optional<Crawl> newest = NewestOfSamePages(request, readError);
  if (!readError.isEmpty()) {
    error = readError;
    Rollback();
    return std::nullopt;
  }
  ClaimedCrawl claimed;
  if (newest && newest->status == CrawlStatus::kRunning && !request.fresh) {
    Rollback();
    error = QStringLiteral(
                "Crawl %1 of %2 is being run by process %3 on %4; give --fresh to start another.")
                .arg(newest->id)
                .arg(newest->forum)
                .arg(newest->owner.pid)
                .arg(newest->owner.host);
    return std::nullopt;
  }
  const bool pagesLeft =
      newest && (newest->LastPageKnown() == 0 || newest->lastPage < newest->LastPageKnown());
  if (newest && newest->Unfinished() && pagesLeft && !request.fresh) {
    if (!TakeUp(*newest, owner, error)) return std::nullopt;
    claimed.crawl = *newest;
    claimed.continued = true;
  } else {
    std::optional<Crawl> started = Start(request, owner, error);
    if (!started) return std::nullopt;
    claimed.crawl = *started;
  }
  if (!Commit(error)) return std::nullopt;
  claimed.crawl.status = CrawlStatus::kRunning;
  claimed.crawl.owner = owner;
  claimed.nextPage = claimed.crawl.lastPage + 1;
  return claimed;
}

std::optional<Crawl> CrawlStore::NewestOfSamePages(const CrawlRequest& request, QString& error) {
  QSqlQuery query(db_);
  QString sql = QStringLiteral("SELECT ") + kCrawlColumns +
                QStringLiteral(" FROM crawls WHERE forum = ? AND first_page = ? AND ") +
                (request.lastPageAsked ? QStringLiteral("last_page_asked = ?")
                                       : QStringLiteral("last_page_asked IS NULL")) +
                QStringLiteral(" ORDER BY id DESC LIMIT 1");
  // A second process taking up the same crawl waits here, then sees it taken.
  if (location_.engine == StoreEngine::kPostgresql) sql += QStringLiteral(" FOR UPDATE");
  query.prepare(sql);
  query.addBindValue(request.forum);
  query.addBindValue(static_cast<qlonglong>(request.firstPage));
  if (request.lastPageAsked) query.addBindValue(static_cast<qlonglong>(*request.lastPageAsked));
  if (!query.exec()) {
    error = Failure(QStringLiteral("cannot be read"), query.lastError().text());
    return std::nullopt;
  }
  if (!query.next()) return std::nullopt;
  return CrawlOfRow(query, QDateTime::currentMSecsSinceEpoch());
}

bool CrawlStore::TakeUp(Crawl& crawl, const CrawlOwner& owner, QString& error) {
  QSqlQuery query(db_);
  // The pages after the first gap are asked for again: drop what they had.
  query.prepare(QStringLiteral("DELETE FROM members WHERE crawl = ? AND page > ?"));
  query.addBindValue(static_cast<qlonglong>(crawl.id));
  query.addBindValue(static_cast<qlonglong>(crawl.lastPage));
  bool done = query.exec();
  if (done) {
    query.prepare(QStringLiteral(
        "UPDATE crawls SET status = 'running', ended = NULL, owner_host = ?, owner_pid = ?, "
        "owner_start = ?, heartbeat = ?, names = (SELECT count(*) FROM members WHERE crawl = ?) "
        "WHERE id = ?"));
    BindOwner(query, owner);
    query.addBindValue(static_cast<qlonglong>(owner.heartbeatMs));
    query.addBindValue(static_cast<qlonglong>(crawl.id));
    query.addBindValue(static_cast<qlonglong>(crawl.id));
    done = query.exec();
  }
  if (done) {
    query.prepare(QStringLiteral("SELECT names FROM crawls WHERE id = ?"));
    query.addBindValue(static_cast<qlonglong>(crawl.id));
    done = query.exec() && query.next();
    if (done) crawl.names = query.value(0).toLongLong();
  }
  if (done) return true;
  error = Failure(QStringLiteral("cannot be written"), query.lastError().text());
  query.finish();
  Rollback();
  return false;
}

std::optional<Crawl> CrawlStore::Start(const CrawlRequest& request, const CrawlOwner& owner,
                                       QString& error) {
  Crawl crawl;
  crawl.forum = request.forum;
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
  BindOwner(query, owner);
  query.addBindValue(static_cast<qlonglong>(owner.heartbeatMs));
  if (!query.exec() || !query.next()) {
    error = Failure(QStringLiteral("cannot be written"), query.lastError().text());
    query.finish();
    Rollback();
    return std::nullopt;
  }
  crawl.id = query.value(0).toLongLong();
  query.finish();
  return crawl;
}

QSqlQuery& CrawlStore::Prepared(const QString& sql) {
  std::unique_ptr<QSqlQuery>& query = prepared_[sql];
  if (!query) {
    query = std::make_unique<QSqlQuery>(db_);
    query->prepare(sql);
  }
  return *query;
}

QSqlQuery& CrawlStore::MemberInsert(std::size_t rows) {
  static const QString kStart = QStringLiteral(
      "INSERT INTO members (crawl, page, position, rank, name, raw_name, user_name, level, "
      "experience, vip) VALUES ");
  static const QString kRow = QStringLiteral("(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  QString sql = kStart + kRow;
  for (std::size_t i = 1; i < rows; ++i) sql += QStringLiteral(", ") + kRow;
  return Prepared(sql);
}

bool CrawlStore::InsertMembers(std::int64_t crawl, std::int64_t page,
                               const std::vector<MemberRecord>& members, QString& error) {
  for (std::size_t first = 0; first < members.size(); first += kRowsPerInsert) {
    const std::size_t rows = std::min(kRowsPerInsert, members.size() - first);
    QSqlQuery& query = MemberInsert(rows);
    for (std::size_t i = first; i < first + rows; ++i) {
      const MemberRecord& m = members[i];
      query.addBindValue(static_cast<qlonglong>(crawl));
      query.addBindValue(static_cast<qlonglong>(page));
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
    if (!query.exec()) {
      error = Failure(QStringLiteral("cannot be written"), query.lastError().text());
      return false;
    }
  }
  return true;
}

bool CrawlStore::RecordPage(std::int64_t crawl, const PageProgress& progress,
                            const std::vector<MemberRecord>& members, const CrawlOwner& owner,
                            QString& error) {
  if (!Begin(error)) return false;
  if (!InsertMembers(crawl, progress.page, members, error)) {
    Rollback();
    return false;
  }
  QSqlQuery& query = Prepared(QStringLiteral(
      "UPDATE crawls SET last_page = ?, names = names + ?, page_count = COALESCE(?, page_count), "
      "heartbeat = ? WHERE id = ? AND owner_host = ? AND owner_pid = ? AND owner_start = ? "
      "AND status = 'running'"));
  query.addBindValue(static_cast<qlonglong>(progress.lastPage));
  query.addBindValue(static_cast<qlonglong>(members.size()));
  query.addBindValue(Nullable(progress.pageCount));
  query.addBindValue(static_cast<qlonglong>(QDateTime::currentMSecsSinceEpoch()));
  query.addBindValue(static_cast<qlonglong>(crawl));
  BindOwner(query, owner);
  if (!query.exec()) {
    error = Failure(QStringLiteral("cannot be written"), query.lastError().text());
    Rollback();
    return false;
  }
  if (query.numRowsAffected() != 1) {
    Rollback();
    error = QStringLiteral("Crawl %1 was taken up by another process.").arg(crawl);
    return false;
  }
  return Commit(error);
}

bool CrawlStore::Beat(std::int64_t crawl, const CrawlOwner& owner, QString& error) {
  QSqlQuery query(db_);
  query.prepare(QStringLiteral(
      "UPDATE crawls SET heartbeat = ? WHERE id = ? AND owner_host = ? AND owner_pid = ? AND "
      "owner_start = ?"));
  query.addBindValue(static_cast<qlonglong>(QDateTime::currentMSecsSinceEpoch()));
  query.addBindValue(static_cast<qlonglong>(crawl));
  BindOwner(query, owner);
  if (query.exec()) return true;
  error = Failure(QStringLiteral("cannot be written"), query.lastError().text());
  return false;
}

bool CrawlStore::EndCrawl(std::int64_t crawl, CrawlStatus status, const CrawlOwner& owner,
                          QString& error) {
  QSqlQuery query(db_);
  query.prepare(QStringLiteral(
      "UPDATE crawls SET status = ?, ended = ?, heartbeat = ? WHERE id = ? AND owner_host = ? "
      "AND owner_pid = ? AND owner_start = ? AND status = 'running'"));
  query.addBindValue(CrawlStatusName(status));
  query.addBindValue(NowText());
  query.addBindValue(static_cast<qlonglong>(QDateTime::currentMSecsSinceEpoch()));
  query.addBindValue(static_cast<qlonglong>(crawl));
  BindOwner(query, owner);
  if (query.exec()) return true;
  error = Failure(QStringLiteral("cannot be written"), query.lastError().text());
  return false;
}

std::optional<std::vector<Crawl>> CrawlStore::Crawls(const std::optional<QString>& forum,
                                                     QString& error) {
  QSqlQuery query(db_);
  query.setForwardOnly(true);
  query.prepare(QStringLiteral("SELECT ") + kCrawlColumns + QStringLiteral(" FROM crawls") +
                (forum ? QStringLiteral(" WHERE forum = ?") : QString()) +
                QStringLiteral(" ORDER BY id DESC"));
  if (forum) query.addBindValue(*forum);
  if (!query.exec()) {
    error = Failure(QStringLiteral("cannot be read"), query.lastError().text());
    return std::nullopt;
  }
  std::vector<Crawl> crawls;
  const std::int64_t nowMs = QDateTime::currentMSecsSinceEpoch();
  while (query.next()) crawls.push_back(CrawlOfRow(query, nowMs));
  return crawls;
}

bool CrawlStore::ReadPages(std::int64_t crawl, std::int64_t lastPage,
                           const std::function<void(std::vector<MemberRecord>&&)>& page,
                           QString& error) {
  QSqlQuery query(db_);
  query.setForwardOnly(true);
  query.prepare(
      QStringLiteral("SELECT ") + kMemberColumns +
      QStringLiteral(" FROM members WHERE crawl = ? AND page <= ? ORDER BY page, position"));
  query.addBindValue(static_cast<qlonglong>(crawl));
  query.addBindValue(static_cast<qlonglong>(lastPage));
  if (!query.exec()) {
    error = Failure(QStringLiteral("cannot be read"), query.lastError().text());
    return false;
  }
  std::vector<MemberRecord> members;
  while (query.next()) {
    MemberRecord member = MemberOfRow(query);
    if (!members.empty() && members.back().page != member.page) {
      page(std::move(members));
      members.clear();  // valid after a move
    }
    members.push_back(std::move(member));
  }
  if (!members.empty()) page(std::move(members));
  return true;
}

}  // namespace velkaro
