// What the tests of the command line with --db share: the program run as a
// process against a forum on loopback, the files it wrote, the crawls a
// store holds, SQL run straight on a store, and a fixture that gives a new
// database on either engine.
#pragma once

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "store/crawl_store.h"
#include "store/postgres_server.h"
#include "support/acting_forum.h"
#include "support/cli_process.h"

namespace velkaro::testing {

inline constexpr int kCrawlMembers = 200;  // ten pages
inline constexpr std::chrono::seconds kCrawlWaitLimit{20};

inline QStringList WithHost(const ActingForum& forum, const QStringList& arguments) {
  return QStringList{QString::fromStdString(forum.Host())} + arguments;
}

inline CliResult RunCli(const ActingForum& forum, const QStringList& arguments,
                        const std::function<void(QProcess&)>& whileRunning = {},
                        const std::function<void(QProcessEnvironment&)>& environment = {}) {
  return RunCliProcess(VELKARO_COMMAND_LINE_PROBE, WithHost(forum, arguments), whileRunning,
                       environment);
}

inline QByteArray ReadFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

// The crawls the store holds, newest first.
inline std::vector<Crawl> CrawlsIn(const QString& database) {
  QString error;
  const std::optional<StoreLocation> location = StoreLocationOf(database, error);
  std::unique_ptr<CrawlStore> store = CrawlStore::Open(*location, StoreUse::kRead, error);
  if (!store) return {};
  return store->Crawls(std::nullopt, error).value_or(std::vector<Crawl>{});
}

inline std::int64_t LastRecordedPage(const QString& database) {
  const std::vector<Crawl> crawls = CrawlsIn(database);
  return crawls.empty() ? -1 : crawls.front().lastPage;
}

// Runs `sql` on the store at `database` over a connection of its own (on
// the calling thread); the rows' first column, or the error as one row
// starting "error: ".
inline QStringList RunSql(const QString& database, const QString& sql) {
  static std::atomic<int> connections{0};
  const QString name = QStringLiteral("test-sql-%1").arg(++connections);
  QStringList rows;
  {
    QString error;
    const std::optional<StoreLocation> location = StoreLocationOf(database, error);
    const bool sqlite = location->engine == StoreEngine::kSqlite;
    QSqlDatabase db = QSqlDatabase::addDatabase(
        sqlite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL"), name);
    if (sqlite) {
      db.setDatabaseName(location->path);
      db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
    } else {
      db.setHostName(location->host);
      db.setPort(location->port);
      db.setUserName(location->user);
      db.setPassword(location->password);
      db.setDatabaseName(location->databaseName);
    }
    if (!db.open()) {
      rows << QStringLiteral("error: ") + db.lastError().text();
    } else {
      QSqlQuery query(db);
      if (!query.exec(sql)) rows << QStringLiteral("error: ") + query.lastError().text();
      while (query.next()) rows << query.value(0).toString();
    }
    db.close();
  }
  QSqlDatabase::removeDatabase(name);
  return rows;
}

inline ActingForum HealthyForum() {
  return ActingForum([](int page, int) { return ActingForum::MemberPage(page, kCrawlMembers); });
}

enum class Engine { kSqlite, kPostgresql };

inline std::string EngineName(const ::testing::TestParamInfo<Engine>& info) {
  return info.param == Engine::kSqlite ? "Sqlite" : "Postgresql";
}

// A test on either engine: NewDatabase gives an empty database of it (one
// PostgreSQL server for the suite).
template <typename Param = Engine>
class EitherEngineTest : public ::testing::TestWithParam<Param> {
 protected:
  static void TearDownTestSuite() {
    delete postgres_;
    postgres_ = nullptr;
  }
  QString NewDatabase(const TempDir& dir, Engine engine) {
    if (engine == Engine::kSqlite) return QString::fromStdString(dir.Path() + "/crawls.db");
    if (postgres_ == nullptr) postgres_ = new PostgresServer;
    EXPECT_EQ(postgres_->Problem(), "");
    return postgres_->NewDatabase();
  }
  static inline PostgresServer* postgres_ = nullptr;
};

}  // namespace velkaro::testing
