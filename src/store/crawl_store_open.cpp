// Opening the crawl store: the checks that refuse a database that is not
// ours, the schema, the engine's settings and the write transactions.
#include <QAtomicInteger>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include "store/crawl_store.h"

namespace velkaro {
namespace {

constexpr char kSqliteHeader[] = "SQLite format 3";  // then a zero byte: 16 bytes in all
constexpr int kSqliteHeaderBytes = 16;
constexpr int kBusyTimeoutMs = 60 * 1000;
constexpr int kWalRetryMs = 10;
constexpr int kCheckpointPages = 10000;  // of 4 KB
// Serialises making the schema between processes (PostgreSQL).
constexpr qint64 kSchemaLockKey = 0x76656c6b61726f;

const QString kMetaTable = QStringLiteral("velkaro_meta");
const QString kCrawlsTable = QStringLiteral("crawls");
const QString kMembersTable = QStringLiteral("members");
const QString kVersionKey = QStringLiteral("schema_version");

// The schema, with the words that differ between the engines as {ID},
// {INT} and {BLOB}.
const char* const kSchema[] = {
    "CREATE TABLE velkaro_meta (key TEXT PRIMARY KEY, value TEXT NOT NULL)",
    "CREATE TABLE crawls (id {ID}, forum TEXT NOT NULL, started TEXT NOT NULL, ended TEXT, "
    "first_page {INT} NOT NULL, last_page_asked {INT}, page_count {INT}, status TEXT NOT NULL, "
    "last_page {INT} NOT NULL, names {INT} NOT NULL, owner_host TEXT NOT NULL, "
    "owner_pid {INT} NOT NULL, owner_start TEXT NOT NULL, heartbeat {INT} NOT NULL)",
    "CREATE INDEX crawls_by_forum ON crawls (forum, id)",
    "CREATE TABLE members (crawl {INT} NOT NULL REFERENCES crawls (id), page {INT} NOT NULL, "
    "position INTEGER NOT NULL, rank {INT} NOT NULL, name TEXT NOT NULL, raw_name {BLOB} NOT NULL, "
    "user_name TEXT, level INTEGER, experience {INT}, vip INTEGER, "
    "PRIMARY KEY (crawl, page, position))",
};

QString SchemaStatement(const char* statement, StoreEngine engine) {
  const bool sqlite = engine == StoreEngine::kSqlite;
  return QString::fromLatin1(statement)
      .replace(QStringLiteral("{ID}"), sqlite ? QStringLiteral("INTEGER PRIMARY KEY")
                                              : QStringLiteral("BIGSERIAL PRIMARY KEY"))
      .replace(QStringLiteral("{INT}"),
               sqlite ? QStringLiteral("INTEGER") : QStringLiteral("BIGINT"))
      .replace(QStringLiteral("{BLOB}"), sqlite ? QStringLiteral("BLOB") : QStringLiteral("BYTEA"));
}

QString NextConnectionName() {
  static QAtomicInteger<int> counter;
  return QStringLiteral("velkaro-store-%1").arg(counter.fetchAndAddRelaxed(1));
}

// The reason an existing SQLite file cannot be ours, before SQLite opens
// it; empty when it may be.
QString SqliteFileProblem(const QString& path) {
  const QFileInfo info(path);
  if (!info.exists()) {
    if (!info.absoluteDir().exists())
      return QStringLiteral("The database's folder %1 does not exist.")
          .arg(info.absoluteDir().path());
    return {};
  }
  if (!info.isFile()) return QStringLiteral("The database %1 is not a file.").arg(path);
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return QStringLiteral("The database %1 cannot be read: %2.").arg(path, file.errorString());
  const QByteArray header = file.read(kSqliteHeaderBytes);
  if (header.isEmpty() && file.size() == 0) return {};  // an empty file is an empty database
  if (header != QByteArray(kSqliteHeader, kSqliteHeaderBytes))
    return QStringLiteral("%1 is not a SQLite database; it is left as it is.").arg(path);
  return {};
}

// The first line of what the driver says: libpq adds a second with hints.
QString DriverText(const QSqlError& error) {
  QString text = error.databaseText().isEmpty() ? error.text() : error.databaseText();
  text = text.trimmed();
  const qsizetype lineEnd = text.indexOf(u'\n');
  return lineEnd < 0 ? text : text.left(lineEnd).trimmed();
}

}  // namespace

CrawlStore::CrawlStore(StoreLocation location, QString connectionName)
    : location_(std::move(location)), connectionName_(std::move(connectionName)) {}

CrawlStore::~CrawlStore() {
  prepared_.clear();  // before the connection they belong to
  db_.close();
  db_ = QSqlDatabase();
  QSqlDatabase::removeDatabase(connectionName_);
}

std::unique_ptr<CrawlStore> CrawlStore::Open(const StoreLocation& location, StoreUse use,
                                             QString& error) {
  const bool sqlite = location.engine == StoreEngine::kSqlite;
  if (sqlite && use == StoreUse::kRead && !QFileInfo::exists(location.path)) {
    error = QStringLiteral("The database %1 does not exist.").arg(location.path);
    return nullptr;
  }
  if (sqlite) {
    if (QString problem = SqliteFileProblem(location.path); !problem.isEmpty()) {
      error = problem;
      return nullptr;
    }
  }
  std::unique_ptr<CrawlStore> store(new CrawlStore(location, NextConnectionName()));
  if (QString problem = store->MakeConnection(); !problem.isEmpty()) {
    error = problem;
    return nullptr;
  }
  if (QString problem = store->Prepare(use); !problem.isEmpty()) {
    error = problem;
    return nullptr;
  }
  return store;
}

std::unique_ptr<CrawlStore> CrawlStore::Connect(const StoreLocation& location, QString& error) {
  std::unique_ptr<CrawlStore> store(new CrawlStore(location, NextConnectionName()));
  if (QString problem = store->MakeConnection(); !problem.isEmpty()) {
    error = problem;
    return nullptr;
  }
  if (QString problem = store->SetUpSqlite(StoreUse::kRecord); !problem.isEmpty()) {
    error = problem;
    return nullptr;
  }
  return store;
}

QString CrawlStore::MakeConnection() {
  const bool sqlite = location_.engine == StoreEngine::kSqlite;
  db_ = QSqlDatabase::addDatabase(sqlite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL"),
                                  connectionName_);
  if (!db_.isValid())
    return QStringLiteral("This system lacks Qt's %1 database driver.")
        .arg(sqlite ? QStringLiteral("SQLite") : QStringLiteral("PostgreSQL"));
  if (sqlite) {
    db_.setDatabaseName(location_.path);
    db_.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs));
  } else {
    db_.setHostName(location_.host);
    if (location_.port != 0) db_.setPort(location_.port);
    db_.setDatabaseName(location_.databaseName);
    db_.setUserName(location_.user);
    // An empty password leaves libpq to PGPASSWORD and ~/.pgpass.
    if (!location_.password.isEmpty()) db_.setPassword(location_.password);
    db_.setConnectOptions(QStringLiteral("connect_timeout=10"));
  }
  if (db_.open()) return {};
  return sqlite ? QStringLiteral("The database %1 cannot be opened: %2.")
                      .arg(location_.path, DriverText(db_.lastError()))
                : QStringLiteral("The PostgreSQL database %1 cannot be reached: %2.")
                      .arg(location_.Shown(), DriverText(db_.lastError()));
}

QString CrawlStore::Prepare(StoreUse use) {
  // Only reads until the tables are known to be ours (or there are none).
  QSqlQuery probe(db_);
  if (location_.engine == StoreEngine::kSqlite &&
      !probe.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")))
    return QStringLiteral("%1 is not a SQLite database; it is left as it is.").arg(location_.path);
  probe.finish();
  if (QString problem = CheckTables(db_.tables()); !problem.isEmpty()) return problem;
  const bool empty = db_.tables().isEmpty();
  if (empty && use == StoreUse::kRead)
    return QStringLiteral("%1 holds no recorded crawls.").arg(location_.Shown());
  // An empty database is ours to set up: the log mode first, so that even
  // making the schema writes no rollback journal.
  if (empty) {
    if (QString problem = SetUpSqlite(use); !problem.isEmpty()) return problem;
    if (QString problem = MakeSchema(); !problem.isEmpty()) return problem;
  }
  if (QString problem = CheckVersion(); !problem.isEmpty()) return problem;
  return empty ? QString() : SetUpSqlite(use);
}

QString CrawlStore::SetUpSqlite(StoreUse use) {
  if (location_.engine != StoreEngine::kSqlite || use != StoreUse::kRecord) return {};
  if (QString problem = UseWriteAheadLog(); !problem.isEmpty()) return problem;
  // NORMAL: a commit syncs nothing; the log is synced when it is copied
  // into the database (a checkpoint). A power cut may take the last pages
  // back, never a page in part, and continuing asks for them again. The
  // checkpoint comes every 40 MB of log instead of every 4 MB: each waits
  // for the disk.
  QSqlQuery settings(db_);
  if (!settings.exec(QStringLiteral("PRAGMA synchronous=NORMAL")) ||
      !settings.exec(QStringLiteral("PRAGMA wal_autocheckpoint=%1").arg(kCheckpointPages)))
    return Failure(QStringLiteral("cannot be set up"), DriverText(settings.lastError()));
  return {};
}

QString CrawlStore::UseWriteAheadLog() {
  // The mode stays with the file. Switching to it needs the file to
  // itself, and SQLite does not wait for that: another process that opens
  // the file at the same moment makes it fail at once, so it is tried
  // again until the busy timeout.
  QElapsedTimer waited;
  waited.start();
  for (;;) {
    QSqlQuery query(db_);
    if (query.exec(QStringLiteral("PRAGMA journal_mode")) && query.next() &&
        query.value(0).toString().compare(QStringLiteral("wal"), Qt::CaseInsensitive) == 0)
      return {};
    query.finish();
    if (query.exec(QStringLiteral("PRAGMA journal_mode=WAL")) && query.next() &&
        query.value(0).toString().compare(QStringLiteral("wal"), Qt::CaseInsensitive) == 0)
      return {};
    if (waited.elapsed() > kBusyTimeoutMs)
      return Failure(QStringLiteral("cannot be set up"), DriverText(query.lastError()));
    QThread::msleep(kWalRetryMs);
  }
}

QString CrawlStore::CheckTables(const QStringList& tables) {
  if (tables.isEmpty()) return {};
  QStringList others;
  for (const QString& table : tables) {
    if (table.startsWith(QStringLiteral("sqlite_"))) continue;
    if (table != kMetaTable && table != kCrawlsTable && table != kMembersTable) others << table;
  }
  if (others.isEmpty() && tables.contains(kMetaTable)) return {};
  return QStringLiteral("%1 holds another program's tables (%2), so velkaro leaves it alone.")
      .arg(location_.Shown(), (others.isEmpty() ? tables : others).join(QStringLiteral(", ")));
}

QString CrawlStore::MakeSchema() {
  QString error;
  if (!Begin(error)) return error;
  QSqlQuery query(db_);
  if (location_.engine == StoreEngine::kPostgresql) {
    query.prepare(QStringLiteral("SELECT pg_advisory_xact_lock(?)"));
    query.addBindValue(kSchemaLockKey);
    if (!query.exec()) {
      Rollback();
      return Failure(QStringLiteral("cannot be set up"), DriverText(query.lastError()));
    }
    query.finish();
  }
  // Another process may have made it meanwhile.
  if (db_.tables().contains(kMetaTable)) {
    Rollback();
    return {};
  }
  for (const char* statement : kSchema) {
    if (!query.exec(SchemaStatement(statement, location_.engine))) {
      const QString reason = DriverText(query.lastError());
      Rollback();
      return Failure(QStringLiteral("cannot be set up"), reason);
    }
  }
  query.prepare(QStringLiteral("INSERT INTO velkaro_meta (key, value) VALUES (?, ?)"));
  query.addBindValue(kVersionKey);
  query.addBindValue(QString::number(kSchemaVersion));
  if (!query.exec()) {
    const QString reason = DriverText(query.lastError());
    Rollback();
    return Failure(QStringLiteral("cannot be set up"), reason);
  }
  return Commit(error) ? QString() : error;
}

QString CrawlStore::CheckVersion() {
  QSqlQuery query(db_);
  query.prepare(QStringLiteral("SELECT value FROM velkaro_meta WHERE key = ?"));
  query.addBindValue(kVersionKey);
  if (!query.exec() || !query.next())
    return QStringLiteral("%1 holds no schema version, so velkaro leaves it alone.")
        .arg(location_.Shown());
  bool number = false;
  const int version = query.value(0).toString().toInt(&number);
  if (!number || version > kSchemaVersion)
    return QStringLiteral(
               "%1 was written by a newer velkaro (schema %2; this one knows %3 and older), so "
               "it is left alone.")
        .arg(location_.Shown(), query.value(0).toString())
        .arg(kSchemaVersion);
  // Version 1 is the first: nothing older to migrate yet.
  return {};
}

bool CrawlStore::Begin(QString& error) {
  QSqlQuery begin(db_);
  const QString statement = location_.engine == StoreEngine::kSqlite
                                ? QStringLiteral("BEGIN IMMEDIATE")
                                : QStringLiteral("BEGIN");
  if (begin.exec(statement)) return true;
  error = Failure(QStringLiteral("cannot be written"), DriverText(begin.lastError()));
  return false;
}

bool CrawlStore::Commit(QString& error) {
  QSqlQuery commit(db_);
  if (commit.exec(QStringLiteral("COMMIT"))) return true;
  error = Failure(QStringLiteral("cannot be written"), DriverText(commit.lastError()));
  Rollback();
  return false;
}

void CrawlStore::Rollback() {
  QSqlQuery rollback(db_);
  rollback.exec(QStringLiteral("ROLLBACK"));
}

QString CrawlStore::Failure(const QString& what, const QString& reason) const {
  return QStringLiteral("The database %1 %2: %3.").arg(location_.Shown(), what, reason);
}

}  // namespace velkaro
