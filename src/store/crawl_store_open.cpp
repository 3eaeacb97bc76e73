// Opening the crawl store: the checks that refuse a database that is not
// ours, the schema, the engine's settings and the write transactions.
#include <sys/statvfs.h>
#include <unistd.h>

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
#include "store/open_sqlite_files.h"
#include "store/store_failure.h"
#include "store/store_schema.h"

namespace velkaro {
namespace {

constexpr char kSqliteHeader[] = "SQLite format 3";  // then a zero byte: 16 bytes in all
constexpr int kSqliteMagicBytes = 16;
// The database header's first 100 bytes hold, big-endian, the user version
// at 60 and the application id at 68.
constexpr int kSqliteHeaderBytes = 100;
constexpr int kUserVersionOffset = 60;
constexpr int kApplicationIdOffset = 68;
constexpr int kBusyTimeoutMs = 60 * 1000;
constexpr int kWalRetryMs = 10;
constexpr int kCheckpointPages = 10000;  // of 4 KB
// A server that stops answering fails a call instead of holding the run:
// a limit on connecting, on each statement (the server's own clock), and
// TCP keep-alives and a send limit so a vanished peer is noticed.
const QString kPostgresqlTimeLimits = QStringLiteral(
    "connect_timeout=10;keepalives=1;keepalives_idle=30;keepalives_interval=10;"
    "keepalives_count=3;tcp_user_timeout=60000;options='-c statement_timeout=60000'");
// Serialises making and migrating the schema between processes (PostgreSQL).
const QString kSchemaLockKey = QStringLiteral("velkaro schema");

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
    "owner_pid {INT} NOT NULL, owner_start TEXT NOT NULL, heartbeat {INT} NOT NULL, "
    "append_path TEXT, append_device {INT}, append_inode {INT}, append_base {INT})",
    "CREATE INDEX crawls_by_forum ON crawls (forum, id)",
    "CREATE TABLE members (crawl {INT} NOT NULL REFERENCES crawls (id), page {INT} NOT NULL, "
    "position INTEGER NOT NULL, rank {INT} NOT NULL, name TEXT NOT NULL, raw_name {BLOB} NOT NULL, "
    "user_name TEXT, level INTEGER, experience {INT}, vip INTEGER, "
    "PRIMARY KEY (crawl, page, position))",
};

// From schema 1 to 2: where an appended crawl's names begin in its file.
const char* const kToSchema2[] = {
    "ALTER TABLE crawls ADD COLUMN append_path TEXT",
    "ALTER TABLE crawls ADD COLUMN append_device {INT}",
    "ALTER TABLE crawls ADD COLUMN append_inode {INT}",
    "ALTER TABLE crawls ADD COLUMN append_base {INT}",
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

std::int32_t BigEndian32(const QByteArray& bytes, int offset) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value = (value << 8) | static_cast<std::uint8_t>(bytes[offset + i]);
  return static_cast<std::int32_t>(value);
}

// Whether SQLite's `error` (none: the mode came back unchanged, which is
// how a switch kept from the file says so) means another connection holds
// the file.
bool FileWasBusy(const QSqlError& error) {
  constexpr int kSqliteBusy = 5;
  constexpr int kSqliteLocked = 6;
  constexpr int kPrimaryCodeBits = 0xff;  // below the extended code's own
  if (!error.isValid() || error.type() == QSqlError::NoError) return true;
  bool isNumber = false;
  const int code = error.nativeErrorCode().toInt(&isNumber) & kPrimaryCodeBits;
  return isNumber && (code == kSqliteBusy || code == kSqliteLocked);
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
  // Checked when this process opened it first; closing a descriptor of it
  // now would drop the locks its connections hold.
  if (IsOpenInThisProcess(path)) return {};
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return QStringLiteral("The database %1 cannot be read: %2.").arg(path, file.errorString());
  const QByteArray header = file.read(kSqliteHeaderBytes);
  if (header.isEmpty() && file.size() == 0) return {};  // an empty file is an empty database
  if (header.size() < kSqliteHeaderBytes ||
      !header.startsWith(QByteArray(kSqliteHeader, kSqliteMagicBytes)))
    return QStringLiteral("%1 is not a SQLite database; it is left as it is.").arg(path);
  // We set no user version; an application id of 0 is a file made before
  // we set ours, or by SQLite with nothing in it yet.
  const std::int32_t applicationId = BigEndian32(header, kApplicationIdOffset);
  const std::int32_t userVersion = BigEndian32(header, kUserVersionOffset);
  if ((applicationId != 0 && applicationId != kSqliteApplicationId) || userVersion != 0)
    return QStringLiteral(
               "%1 belongs to another program (its application id or user version is not "
               "velkaro's), so velkaro leaves it alone.")
        .arg(path);
  return {};
}

// Why a SQLite file whose header is right cannot be read, in the words a
// user can act on; `reason` is SQLite's.
QString SqliteOpenProblem(const QString& path, const QString& reason) {
  const QString folder = QFileInfo(path).absolutePath();
  const QByteArray folderBytes = QFile::encodeName(folder);
  if (access(folderBytes.constData(), W_OK) != 0)
    return QStringLiteral(
               "The database %1 cannot be opened: SQLite's write-ahead log needs to write its "
               "-wal and -shm files beside it, and the folder %2 cannot be written (%3).")
        .arg(path, folder, reason);
  struct statvfs disk {};
  if (statvfs(folderBytes.constData(), &disk) == 0 && disk.f_bavail == 0)
    return QStringLiteral("The database %1 cannot be opened: the disk it is on is full (%2).")
        .arg(path, reason);
  return QStringLiteral("The database %1 cannot be opened: %2.").arg(path, reason);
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
  // An existing SQLite file is judged first through a read-only
  // connection: refusing another program's file then writes nothing to it
  // and merges none of its write-ahead log into it.
  if (sqlite && QFileInfo::exists(location.path)) {
    CrawlStore judge(location, NextConnectionName());
    judge.readOnly_ = true;
    QString problem = judge.MakeConnection();
    if (problem.isEmpty()) problem = judge.CheckOwnership();
    if (!problem.isEmpty()) {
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
  if (sqlite) store->openFile_ = std::make_unique<OpenSqliteFile>(location.path);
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
  if (location.engine == StoreEngine::kSqlite)
    store->openFile_ = std::make_unique<OpenSqliteFile>(location.path);
  return store;
}

QString CrawlStore::MakeConnection() {
  QString problem;
  const bool sqlite = location_.engine == StoreEngine::kSqlite;
  db_ = QSqlDatabase::addDatabase(sqlite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL"),
                                  connectionName_);
  if (!db_.isValid())
    return QStringLiteral("This system lacks Qt's %1 database driver.")
        .arg(sqlite ? QStringLiteral("SQLite") : QStringLiteral("PostgreSQL"));
  if (sqlite) {
    db_.setDatabaseName(location_.path);
    db_.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs) +
                          (readOnly_ ? QStringLiteral(";QSQLITE_OPEN_READONLY") : QString()));
  } else {
    db_.setHostName(location_.host);
    if (location_.port != 0) db_.setPort(location_.port);
    db_.setDatabaseName(location_.databaseName);
    db_.setUserName(location_.user);
    // An empty password leaves libpq to PGPASSWORD and ~/.pgpass.
    if (!location_.password.isEmpty()) db_.setPassword(location_.password);
    // Ours first: a parameter the address gives comes later and wins.
    const std::optional<QString> given = ConnectOptionsOf(location_.parameters, problem);
    if (!given) return problem;
    db_.setConnectOptions(given->isEmpty() ? kPostgresqlTimeLimits
                                           : kPostgresqlTimeLimits + u';' + *given);
  }
  if (db_.open()) {
    if (!sqlite) watchdog_ = std::make_unique<CallWatchdog>();
    return {};
  }
  return sqlite ? QStringLiteral("The database %1 cannot be opened: %2.")
                      .arg(location_.path, DriverReason(db_.lastError()))
                : QStringLiteral("The PostgreSQL database %1 cannot be reached: %2.")
                      .arg(location_.Shown(), DriverReason(db_.lastError()));
}

QString CrawlStore::CheckOwnership() {
  QSqlQuery probe(db_);
  // The header was ours to read already: a failure here is not the file's
  // kind but what stands around it (a folder that cannot be written, a
  // full disk) or damage further in.
  if (location_.engine == StoreEngine::kSqlite &&
      !probe.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")))
    return SqliteOpenProblem(location_.path, DriverReason(probe.lastError()));
  probe.finish();
  // Views count: a file holding only a view is another program's too.
  return CheckTables(db_.tables(QSql::TableType(QSql::Tables | QSql::Views)));
}

QString CrawlStore::Prepare(StoreUse use) {
  // Only reads until the tables are known to be ours (or there are none).
  if (QString problem = CheckOwnership(); !problem.isEmpty()) return problem;
  const QStringList tables = db_.tables(QSql::TableType(QSql::Tables | QSql::Views));
  const bool empty = tables.isEmpty();
  if (empty && use == StoreUse::kRead)
    return QStringLiteral("%1 holds no recorded crawls.").arg(location_.Shown());
  // An empty database is ours to set up: the log mode first, so that even
  // making the schema writes no rollback journal.
  if (empty) {
    if (QString problem = SetUpSqlite(use); !problem.isEmpty()) return problem;
    if (QString problem = MakeSchema(); !problem.isEmpty()) return problem;
  }
  if (QString problem = CheckVersion(); !problem.isEmpty()) return problem;
  if (const QString problem = SchemaProblem(db_); !problem.isEmpty())
    return QStringLiteral("%1 is damaged or not velkaro's (%2), so velkaro leaves it alone.")
        .arg(location_.Shown(), problem);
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
    return Failure(QStringLiteral("cannot be set up"), settings.lastError());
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
    // Only a file another connection holds is worth waiting for; a full
    // disk or a write error stays as it is.
    if (!FileWasBusy(query.lastError()) || waited.elapsed() > kBusyTimeoutMs)
      return Failure(QStringLiteral("cannot be set up"), query.lastError());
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
  WriteTransaction transaction(db_, location_);
  if (!transaction.Begun(error) || !LockForTransaction(kSchemaLockKey, error)) return error;
  // Another process may have made it meanwhile.
  if (db_.tables().contains(kMetaTable)) return {};
  const QString cannot = QStringLiteral("cannot be set up");
  QSqlQuery query(db_);
  for (const char* statement : kSchema)
    if (!query.exec(SchemaStatement(statement, location_.engine)))
      return Failure(cannot, query.lastError());
  if (location_.engine == StoreEngine::kSqlite &&
      !query.exec(QStringLiteral("PRAGMA application_id=%1").arg(kSqliteApplicationId)))
    return Failure(cannot, query.lastError());
  query.prepare(QStringLiteral("INSERT INTO velkaro_meta (key, value) VALUES (?, ?)"));
  query.addBindValue(kVersionKey);
  query.addBindValue(QString::number(kSchemaVersion));
  if (!Run(query, cannot, error)) return error;
  return transaction.Commit(error) ? QString() : error;
}

std::optional<int> CrawlStore::SchemaVersion(QString& text) {
  QSqlQuery query(db_);
  query.prepare(QStringLiteral("SELECT value FROM velkaro_meta WHERE key = ?"));
  query.addBindValue(kVersionKey);
  if (!query.exec() || !query.next()) return std::nullopt;
  text = query.value(0).toString();
  bool number = false;
  const int version = text.toInt(&number);
  if (!number) return std::nullopt;
  return version;
}

QString CrawlStore::CheckVersion() {
  QString text;
  const std::optional<int> version = SchemaVersion(text);
  if (!version && text.isEmpty())
    return QStringLiteral("%1 holds no schema version, so velkaro leaves it alone.")
        .arg(location_.Shown());
  if (!version || *version > kSchemaVersion || *version < 1)
    return QStringLiteral(
               "%1 was written by a newer velkaro (schema %2; this one knows %3 and older), so "
               "it is left alone.")
        .arg(location_.Shown(), text)
        .arg(kSchemaVersion);
  return *version < kSchemaVersion ? Migrate() : QString();
}

QString CrawlStore::Migrate() {
  QString error;
  WriteTransaction transaction(db_, location_);
  if (!transaction.Begun(error) || !LockForTransaction(kSchemaLockKey, error)) return error;
  // Another process may have migrated it meanwhile.
  QString text;
  if (SchemaVersion(text).value_or(0) >= kSchemaVersion) return {};
  const QString cannot = QStringLiteral("cannot be brought to schema %1").arg(kSchemaVersion);
  QSqlQuery query(db_);
  for (const char* statement : kToSchema2)
    if (!query.exec(SchemaStatement(statement, location_.engine)))
      return Failure(cannot, query.lastError());
  if (location_.engine == StoreEngine::kSqlite &&
      !query.exec(QStringLiteral("PRAGMA application_id=%1").arg(kSqliteApplicationId)))
    return Failure(cannot, query.lastError());
  query.prepare(QStringLiteral("UPDATE velkaro_meta SET value = ? WHERE key = ?"));
  query.addBindValue(QString::number(kSchemaVersion));
  query.addBindValue(kVersionKey);
  if (!Run(query, cannot, error)) return error;
  return transaction.Commit(error) ? QString() : error;
}

}  // namespace velkaro
