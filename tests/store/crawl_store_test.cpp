// The crawl store against real engines: a SQLite file in the test's folder
// and a PostgreSQL server started for these tests.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSysInfo>
#include <filesystem>

#include "store/crawl_store.h"
#include "store/postgres_server.h"
#include "support/servers.h"

namespace velkaro {
namespace {

using testing::PostgresServer;
using testing::TempDir;

enum class Engine { kSqlite, kPostgresql };

MemberRecord Member(std::int64_t page, std::int64_t rank, std::string rawName, std::string name) {
  MemberRecord record;
  record.page = page;
  record.rank = rank;
  record.rawName = std::move(rawName);
  record.name = std::move(name);
  record.userName = record.name;
  record.level = static_cast<int>(rank % 18);
  record.experience = 1000 - rank;
  record.vip = rank % 2 == 0;
  return record;
}

// Twenty members of `page`, one of them without the optional fields.
std::vector<MemberRecord> PageOf(std::int64_t page) {
  std::vector<MemberRecord> members;
  for (int i = 1; i <= 20; ++i) {
    const std::int64_t rank = (page - 1) * 20 + i;
    members.push_back(Member(page, rank, "m" + std::to_string(rank), "m" + std::to_string(rank)));
  }
  members[3].userName.reset();
  members[3].level.reset();
  members[3].experience.reset();
  members[3].vip.reset();
  return members;
}

std::vector<std::vector<MemberRecord>> ReadAll(CrawlStore& store, std::int64_t crawl) {
  std::vector<std::vector<MemberRecord>> pages;
  QString error;
  EXPECT_TRUE(store.ReadPages(
      crawl, 1000000, [&](std::vector<MemberRecord>&& page) { pages.push_back(std::move(page)); },
      error))
      << error.toStdString();
  return pages;
}

Crawl OnlyCrawl(CrawlStore& store, std::int64_t id) {
  QString error;
  const auto crawls = store.Crawls(std::nullopt, error);
  EXPECT_TRUE(crawls) << error.toStdString();
  for (const Crawl& crawl : *crawls)
    if (crawl.id == id) return crawl;
  ADD_FAILURE() << "no crawl " << id;
  return {};
}

// A process that has ended: its owner record is a dead one's.
CrawlOwner DeadProcess() {
  const pid_t child = fork();
  if (child == 0) {
    pause();
    _exit(0);
  }
  CrawlOwner owner{QSysInfo::machineHostName(), child, StartMarkOf(child),
                   QDateTime::currentMSecsSinceEpoch()};
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  return owner;
}

class CrawlStoreTest : public ::testing::TestWithParam<Engine> {
 protected:
  static void TearDownTestSuite() {
    delete postgres_;
    postgres_ = nullptr;
  }

  void SetUp() override {
    if (GetParam() == Engine::kPostgresql) {
      if (postgres_ == nullptr) postgres_ = new PostgresServer;
      ASSERT_EQ(postgres_->Problem(), "");
    }
    location_ = Location();
  }

  StoreLocation Location() {
    QString error;
    const QString text = GetParam() == Engine::kSqlite
                             ? QString::fromStdString(dir_.Path() + "/crawls.db")
                             : postgres_->NewDatabase();
    return *StoreLocationOf(text, error);
  }

  std::unique_ptr<CrawlStore> Open() {
    QString error;
    std::unique_ptr<CrawlStore> store = CrawlStore::Open(location_, StoreUse::kRecord, error);
    EXPECT_TRUE(store) << error.toStdString();
    return store;
  }

  static inline PostgresServer* postgres_ = nullptr;
  TempDir dir_;
  StoreLocation location_;
  const CrawlRequest request_{QStringLiteral("贴吧'); DROP TABLE crawls; --"), 1, 9, false};
};

TEST_P(CrawlStoreTest, PagesComeBackAsRecordedByteForByte) {
  std::unique_ptr<CrawlStore> store = Open();
  ASSERT_TRUE(store);
  const CrawlOwner me = ThisProcess();
  QString error;
  const std::optional<ClaimedCrawl> claimed = store->Claim(request_, me, error);
  ASSERT_TRUE(claimed) << error.toStdString();
  EXPECT_FALSE(claimed->continued);
  EXPECT_EQ(claimed->nextPage, 1);
  std::vector<MemberRecord> first = PageOf(1);
  first[0].rawName = "Tom&amp;Jerry\xD3\xC3\xBB\xA7";  // GBK, reference kept
  first[0].name = "Tom&Jerry用户";
  first[1].rawName = std::string("a\0b'\"\\", 6);
  const std::vector<MemberRecord> second = PageOf(2);
  ASSERT_TRUE(store->RecordPage(claimed->crawl.id, {1, 1, std::nullopt}, first, me, error))
      << error.toStdString();
  ASSERT_TRUE(store->RecordPage(claimed->crawl.id, {2, 2, 9}, second, me, error));
  ASSERT_TRUE(store->RecordPage(claimed->crawl.id, {3, 3, 9}, {}, me, error));  // an empty page
  ASSERT_TRUE(store->EndCrawl(claimed->crawl.id, CrawlStatus::kComplete, me, error));

  EXPECT_EQ(ReadAll(*store, claimed->crawl.id), (std::vector{first, second}));
  const Crawl crawl = OnlyCrawl(*store, claimed->crawl.id);
  EXPECT_EQ(crawl.forum, request_.forum);
  EXPECT_EQ(crawl.status, CrawlStatus::kComplete);
  EXPECT_EQ(crawl.lastPage, 3);
  EXPECT_EQ(crawl.pageCount, 9);
  EXPECT_EQ(crawl.names, 40);
  ASSERT_TRUE(crawl.ended);
  EXPECT_GE(*crawl.ended, crawl.started);
}

// A crawl with a failed page (3) after which page 4 came: the same request
// goes on at page 3, and page 4's records go, to be fetched again.
TEST_P(CrawlStoreTest, AnUnfinishedCrawlGoesOnAtItsFirstPageNotWhole) {
  std::unique_ptr<CrawlStore> store = Open();
  ASSERT_TRUE(store);
  const CrawlOwner me = ThisProcess();
  QString error;
  const std::int64_t id = store->Claim(request_, me, error)->crawl.id;
  ASSERT_TRUE(store->RecordPage(id, {1, 1, std::nullopt}, PageOf(1), me, error));
  ASSERT_TRUE(store->RecordPage(id, {2, 2, std::nullopt}, PageOf(2), me, error));
  ASSERT_TRUE(store->RecordPage(id, {3, 2, std::nullopt}, {}, me, error));
  ASSERT_TRUE(store->RecordPage(id, {4, 2, std::nullopt}, PageOf(4), me, error));
  ASSERT_TRUE(store->EndCrawl(id, CrawlStatus::kFailed, me, error));

  CrawlRequest otherPages = request_;
  otherPages.lastPageAsked = 10;
  const std::optional<ClaimedCrawl> other = store->Claim(otherPages, me, error);
  ASSERT_TRUE(other);
  EXPECT_FALSE(other->continued) << "another page range is another crawl";

  const std::optional<ClaimedCrawl> again = store->Claim(request_, me, error);
  ASSERT_TRUE(again) << error.toStdString();
  EXPECT_TRUE(again->continued);
  EXPECT_EQ(again->crawl.id, id);
  EXPECT_EQ(again->nextPage, 3);
  EXPECT_EQ(again->crawl.names, 40);
  EXPECT_EQ(ReadAll(*store, id), (std::vector{PageOf(1), PageOf(2)}));
  EXPECT_EQ(OnlyCrawl(*store, id).status, CrawlStatus::kRunning);

  ASSERT_TRUE(store->EndCrawl(id, CrawlStatus::kStopped, me, error));
  CrawlRequest fresh = request_;
  fresh.fresh = true;
  const std::optional<ClaimedCrawl> anew = store->Claim(fresh, me, error);
  ASSERT_TRUE(anew);
  EXPECT_FALSE(anew->continued);
  EXPECT_GT(anew->crawl.id, other->crawl.id);
}

// A running crawl whose process died (here: a child killed and reaped; on
// another host: a silent heartbeat) is interrupted and taken over; the
// dead owner can no longer write to it. A live owner's crawl is refused.
TEST_P(CrawlStoreTest, ADeadOwnersCrawlIsTakenOverALiveOnesNever) {
  std::unique_ptr<CrawlStore> store = Open();
  ASSERT_TRUE(store);
  QString error;
  const CrawlOwner dead = DeadProcess();
  const std::int64_t id = store->Claim(request_, dead, error)->crawl.id;
  ASSERT_TRUE(store->RecordPage(id, {1, 1, std::nullopt}, PageOf(1), dead, error));
  EXPECT_EQ(OnlyCrawl(*store, id).status, CrawlStatus::kInterrupted);

  const CrawlOwner me = ThisProcess();
  const std::optional<ClaimedCrawl> taken = store->Claim(request_, me, error);
  ASSERT_TRUE(taken) << error.toStdString();
  EXPECT_TRUE(taken->continued);
  EXPECT_EQ(taken->nextPage, 2);
  EXPECT_FALSE(store->RecordPage(id, {2, 2, std::nullopt}, PageOf(2), dead, error));
  EXPECT_EQ(ReadAll(*store, id).size(), 1u) << "the old owner's page went nowhere";

  error.clear();
  EXPECT_FALSE(store->Claim(request_, me, error)) << "this process is alive";
  EXPECT_TRUE(error.contains(QStringLiteral("is being run by process %1").arg(getpid())))
      << error.toStdString();

  // Another host: alive while its heartbeat is recent.
  CrawlRequest elsewhere = request_;
  elsewhere.forum = QStringLiteral("elsewhere");
  CrawlOwner remote{QStringLiteral("other-host.invalid"), 1, QStringLiteral("x/1"),
                    QDateTime::currentMSecsSinceEpoch()};
  const std::int64_t remoteId = store->Claim(elsewhere, remote, error)->crawl.id;
  EXPECT_EQ(OnlyCrawl(*store, remoteId).status, CrawlStatus::kRunning);
  EXPECT_FALSE(store->Claim(elsewhere, me, error));
  remote.heartbeatMs -= kSilentOwnerMs + 1000;
  ASSERT_TRUE(store->Beat(remoteId, remote, error));  // an old heartbeat, as after a reboot
  // Beat writes now; set the old time the way a silent host leaves it.
  {
    QSqlDatabase raw = QSqlDatabase::addDatabase(
        GetParam() == Engine::kSqlite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL"),
        QStringLiteral("raw"));
    raw.setDatabaseName(GetParam() == Engine::kSqlite ? location_.path : location_.databaseName);
    raw.setHostName(location_.host);
    raw.setPort(location_.port);
    raw.setUserName(location_.user);
    raw.setPassword(location_.password);
    ASSERT_TRUE(raw.open());
    QSqlQuery query(raw);
    query.prepare(QStringLiteral("UPDATE crawls SET heartbeat = ? WHERE id = ?"));
    query.addBindValue(static_cast<qlonglong>(remote.heartbeatMs));
    query.addBindValue(static_cast<qlonglong>(remoteId));
    ASSERT_TRUE(query.exec());
    query.finish();
    raw.close();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("raw"));
  EXPECT_EQ(OnlyCrawl(*store, remoteId).status, CrawlStatus::kInterrupted);
  const std::optional<ClaimedCrawl> remoteTaken = store->Claim(elsewhere, me, error);
  ASSERT_TRUE(remoteTaken) << error.toStdString();
  EXPECT_TRUE(remoteTaken->continued);
}

TEST_P(CrawlStoreTest, ADatabaseOfANewerSchemaIsRefused) {
  {
    std::unique_ptr<CrawlStore> store = Open();
    ASSERT_TRUE(store);
  }
  {
    QSqlDatabase raw = QSqlDatabase::addDatabase(
        GetParam() == Engine::kSqlite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL"),
        QStringLiteral("raw"));
    raw.setDatabaseName(GetParam() == Engine::kSqlite ? location_.path : location_.databaseName);
    raw.setHostName(location_.host);
    raw.setPort(location_.port);
    raw.setUserName(location_.user);
    raw.setPassword(location_.password);
    ASSERT_TRUE(raw.open());
    QSqlQuery query(raw);
    ASSERT_TRUE(query.exec(
        QStringLiteral("UPDATE velkaro_meta SET value = '2' WHERE key = 'schema_version'")));
    raw.close();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("raw"));
  QString error;
  EXPECT_FALSE(CrawlStore::Open(location_, StoreUse::kRecord, error));
  EXPECT_TRUE(error.contains(QStringLiteral("newer velkaro (schema 2"))) << error.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Engines, CrawlStoreTest,
                         ::testing::Values(Engine::kSqlite, Engine::kPostgresql),
                         [](const auto& info) {
                           return info.param == Engine::kSqlite ? "Sqlite" : "Postgresql";
                         });

// --- refusals of files that are not ours (SQLite) ---

// Makes the file the case is about in `dir`; its path.
using MakeFile = std::function<QString(const TempDir& dir)>;

struct RefusalCase {
  const char* name;
  MakeFile make;
  const char* sentence;  // a part of the sentence
};

QString SqliteWith(const TempDir& dir, const QStringList& statements) {
  const QString path = QString::fromStdString(dir.Path() + "/other.db");
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("maker"));
    db.setDatabaseName(path);
    EXPECT_TRUE(db.open());
    QSqlQuery query(db);
    for (const QString& statement : statements) EXPECT_TRUE(query.exec(statement));
    db.close();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("maker"));
  return path;
}

class StoreRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

std::map<std::string, std::string> FolderContents(const std::string& dir) {
  std::map<std::string, std::string> contents;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    QFile file(QString::fromStdString(entry.path().string()));
    contents[entry.path().filename().string()] =
        file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : "(unreadable)";
  }
  return contents;
}

TEST_P(StoreRefusalTest, SaysSoInOneSentenceAndLeavesTheFileAsItWas) {
  TempDir dir;
  const QString path = GetParam().make(dir);
  const auto before = FolderContents(dir.Path());
  QString error;
  StoreLocation location;
  location.path = path;
  for (StoreUse use : {StoreUse::kRecord, StoreUse::kRead}) {
    error.clear();
    EXPECT_FALSE(CrawlStore::Open(location, use, error));
    EXPECT_TRUE(error.contains(QString::fromUtf8(GetParam().sentence))) << error.toStdString();
    EXPECT_TRUE(error.endsWith(u'.') && !error.contains(u'\n')) << error.toStdString();
  }
  EXPECT_EQ(FolderContents(dir.Path()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Files, StoreRefusalTest,
    ::testing::Values(
        RefusalCase{"Text",
                    [](const TempDir& dir) {
                      dir.Write("notes.db", "forum names, not a database\n");
                      return QString::fromStdString(dir.Path() + "/notes.db");
                    },
                    "is not a SQLite database"},
        RefusalCase{"DamagedHeader",
                    [](const TempDir& dir) {
                      dir.Write("half.db",
                                std::string("SQLite format 2\0", 16) + std::string(4080, 'x'));
                      return QString::fromStdString(dir.Path() + "/half.db");
                    },
                    "is not a SQLite database"},
        RefusalCase{"AnotherProgramsTables",
                    [](const TempDir& dir) {
                      return SqliteWith(dir, {"CREATE TABLE accounts (id INTEGER, owner TEXT)",
                                              "INSERT INTO accounts VALUES (1, 'x')"});
                    },
                    "another program's tables (accounts)"},
        RefusalCase{
            "OurNamesButNotOurs",
            [](const TempDir& dir) { return SqliteWith(dir, {"CREATE TABLE crawls (url TEXT)"}); },
            "another program's tables (crawls)"},
        RefusalCase{"NewerSchema",
                    [](const TempDir& dir) {
                      return SqliteWith(
                          dir, {"CREATE TABLE velkaro_meta (key TEXT PRIMARY KEY, value TEXT)",
                                "INSERT INTO velkaro_meta VALUES ('schema_version', '7')"});
                    },
                    "newer velkaro (schema 7"},
        RefusalCase{"AFolder",
                    [](const TempDir& dir) {
                      std::filesystem::create_directory(dir.Path() + "/folder.db");
                      return QString::fromStdString(dir.Path() + "/folder.db");
                    },
                    "is not a file"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StoreOpenTest, AMissingFolderIsSaidAndNothingIsMade) {
  TempDir dir;
  StoreLocation location;
  location.path = QString::fromStdString(dir.Path() + "/missing/crawls.db");
  QString error;
  EXPECT_FALSE(CrawlStore::Open(location, StoreUse::kRecord, error));
  EXPECT_TRUE(error.contains(QStringLiteral("folder"))) << error.toStdString();
  EXPECT_FALSE(std::filesystem::exists(dir.Path() + "/missing"));
}

TEST(StoreOpenTest, ReadingAMissingDatabaseMakesNone) {
  TempDir dir;
  StoreLocation location;
  location.path = QString::fromStdString(dir.Path() + "/crawls.db");
  QString error;
  EXPECT_FALSE(CrawlStore::Open(location, StoreUse::kRead, error));
  EXPECT_TRUE(error.contains(QStringLiteral("does not exist"))) << error.toStdString();
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

TEST(StoreOpenTest, AnUnreachableServerIsSaidWithoutThePassword) {
  QString error;
  const std::optional<StoreLocation> location =
      StoreLocationOf(QStringLiteral("postgresql://keeper:pw-Secret_42@127.0.0.1:%1/crawls")
                          .arg(testing::FreePort()),
                      error);
  ASSERT_TRUE(location);
  EXPECT_FALSE(CrawlStore::Open(*location, StoreUse::kRecord, error));
  EXPECT_TRUE(error.contains(QStringLiteral("cannot be reached"))) << error.toStdString();
  EXPECT_TRUE(error.contains(QStringLiteral("postgresql://keeper@127.0.0.1:")));
  EXPECT_FALSE(error.contains(QStringLiteral("pw-Secret_42"))) << error.toStdString();
}

}  // namespace
}  // namespace velkaro
