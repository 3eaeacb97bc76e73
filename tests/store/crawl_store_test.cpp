// The crawl store against real engines: a SQLite file in the test's folder
// and a PostgreSQL server started for these tests.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSysInfo>
#include <filesystem>
#include <future>
#include <thread>

#include "platform/uptime.h"
#include "store/crawl_store.h"
#include "store/dead_process.h"
#include "store/postgres_server.h"
#include "support/eventually.h"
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

using testing::DeadProcess;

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

  // A new database: another file, or another database on the server.
  StoreLocation Location() {
    QString error;
    const QString text =
        GetParam() == Engine::kSqlite
            ? QString::fromStdString(dir_.Path() + "/crawls" + std::to_string(++files_) + ".db")
            : postgres_->NewDatabase();
    return *StoreLocationOf(text, error);
  }

  std::unique_ptr<CrawlStore> Open() {
    QString error;
    std::unique_ptr<CrawlStore> store = CrawlStore::Open(location_, StoreUse::kRecord, error);
    EXPECT_TRUE(store) << error.toStdString();
    return store;
  }

  // Runs `statements` on the store's database through a connection of its
  // own, as another program (or an older velkaro) would.
  // The first column of the last statement's first row, if any.
  QVariant Raw(const QStringList& statements) {
    QVariant value;
    {
      QSqlDatabase raw = QSqlDatabase::addDatabase(
          GetParam() == Engine::kSqlite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL"),
          QStringLiteral("raw"));
      raw.setDatabaseName(GetParam() == Engine::kSqlite ? location_.path : location_.databaseName);
      raw.setHostName(location_.host);
      raw.setPort(location_.port);
      raw.setUserName(location_.user);
      raw.setPassword(location_.password);
      EXPECT_TRUE(raw.open());
      QSqlQuery query(raw);
      for (const QString& statement : statements)
        EXPECT_TRUE(query.exec(statement)) << statement.toStdString();
      if (query.isSelect() && query.next()) value = query.value(0);
      query.finish();
      raw.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("raw"));
    return value;
  }

  // Makes crawl `id` look last heard of `agoMs` before now.
  void SilentFor(std::int64_t id, std::int64_t agoMs) {
    const QDateTime then = QDateTime::currentDateTime().addMSecs(-agoMs);
    Raw({QStringLiteral("UPDATE crawls SET heartbeat = %1, ended = CASE WHEN ended IS NULL THEN "
                        "NULL ELSE '%2' END WHERE id = %3")
             .arg(then.toMSecsSinceEpoch())
             .arg(then.toOffsetFromUtc(then.offsetFromUtc()).toString(Qt::ISODate))
             .arg(id)});
  }

  static inline PostgresServer* postgres_ = nullptr;
  TempDir dir_;
  int files_ = 0;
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

// --every: a claim passes by a forum whose complete crawl of the same pages
// ended within the period, and takes it up once that crawl is older; a
// crawl another live process runs is passed by, with the crawl said.
TEST_P(CrawlStoreTest, EveryPassesByARecentCompleteCrawlAndARunningOne) {
  std::unique_ptr<CrawlStore> store = Open();
  ASSERT_TRUE(store);
  const CrawlOwner me = ThisProcess();
  QString error;
  CrawlRequest weekly = request_;
  weekly.everyMs = 7LL * 24 * 60 * 60 * 1000;
  const std::int64_t first = store->Claim(weekly, me, error)->crawl.id;
  ASSERT_TRUE(store->EndCrawl(first, CrawlStatus::kComplete, me, error)) << error.toStdString();

  ClaimRefusal refusal;
  EXPECT_FALSE(store->Claim(weekly, me, error, &refusal));
  EXPECT_EQ(refusal.denial, ClaimDenial::kRecentlyComplete);
  EXPECT_EQ(refusal.crawl.id, first);
  CrawlRequest otherPages = weekly;
  otherPages.lastPageAsked = 3;
  EXPECT_TRUE(store->Claim(otherPages, me, error)) << "a crawl of other pages is another crawl";

  SilentFor(first, weekly.everyMs.value() + 60 * 1000);
  const std::optional<ClaimedCrawl> due = store->Claim(weekly, me, error);
  ASSERT_TRUE(due) << error.toStdString();
  EXPECT_NE(due->crawl.id, first);
  EXPECT_FALSE(due->continued);

  refusal = ClaimRefusal{};
  EXPECT_FALSE(store->Claim(weekly, me, error, &refusal)) << "this process runs it";
  EXPECT_EQ(refusal.denial, ClaimDenial::kRunElsewhere);
  EXPECT_EQ(refusal.crawl.id, due->crawl.id);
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
        QStringLiteral("UPDATE velkaro_meta SET value = '3' WHERE key = 'schema_version'")));
    raw.close();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("raw"));
  QString error;
  EXPECT_FALSE(CrawlStore::Open(location_, StoreUse::kRecord, error));
  EXPECT_TRUE(error.contains(QStringLiteral("newer velkaro (schema 3"))) << error.toStdString();
}

// An unfinished crawl is continued only while it was last heard of within
// the request's limit; past it, the claim marks it abandoned, says so and
// starts anew. Stopped and interrupted (dead owner) crawls alike.
TEST_P(CrawlStoreTest, AnUnfinishedCrawlTooOldIsAbandonedNotContinued) {
  std::unique_ptr<CrawlStore> store = Open();
  ASSERT_TRUE(store);
  const CrawlOwner me = ThisProcess();
  constexpr std::int64_t kHourMs = 60 * 60 * 1000;
  for (const bool interrupted : {false, true}) {
    SCOPED_TRACE(interrupted ? "interrupted" : "stopped");
    CrawlRequest request = request_;
    request.forum += interrupted ? QStringLiteral("-i") : QStringLiteral("-s");
    const CrawlOwner first = interrupted ? DeadProcess() : me;
    QString error;
    const std::int64_t id = store->Claim(request, first, error)->crawl.id;
    ASSERT_TRUE(store->RecordPage(id, {1, 1, 9}, PageOf(1), first, error));
    if (!interrupted) {
      ASSERT_TRUE(store->EndCrawl(id, CrawlStatus::kStopped, me, error));
    }

    SilentFor(id, 2 * kHourMs);
    request.continueWithinMs = 3 * kHourMs;
    std::optional<ClaimedCrawl> within = store->Claim(request, me, error);
    ASSERT_TRUE(within) << error.toStdString();
    EXPECT_TRUE(within->continued);
    EXPECT_FALSE(within->abandoned);
    ASSERT_TRUE(store->EndCrawl(id, CrawlStatus::kStopped, me, error));

    SilentFor(id, 25 * kHourMs);
    request.continueWithinMs = kContinueWithinMs;
    const std::optional<ClaimedCrawl> late = store->Claim(request, me, error);
    ASSERT_TRUE(late) << error.toStdString();
    EXPECT_FALSE(late->continued);
    EXPECT_NE(late->crawl.id, id);
    EXPECT_EQ(late->nextPage, 1);
    ASSERT_TRUE(late->abandoned);
    EXPECT_EQ(late->abandoned->id, id);
    EXPECT_EQ(late->abandoned->status, CrawlStatus::kAbandoned);
    const Crawl kept = OnlyCrawl(*store, id);
    EXPECT_EQ(kept.status, CrawlStatus::kAbandoned);
    EXPECT_FALSE(kept.Unfinished());
    EXPECT_EQ(ReadAll(*store, id).size(), 1u) << "an abandoned crawl keeps its pages";

    // Never taken up again, however recent: the new crawl is the newest.
    ASSERT_TRUE(store->EndCrawl(late->crawl.id, CrawlStatus::kBlocked, me, error));
    const std::optional<ClaimedCrawl> next = store->Claim(request, me, error);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->crawl.id, late->crawl.id);
    EXPECT_FALSE(next->abandoned);
    ASSERT_TRUE(store->EndCrawl(next->crawl.id, CrawlStatus::kComplete, me, error));
  }
}

// A crawl whose every page is recorded but whose end is not (killed before
// it, or ended failed) is taken up with nothing left to fetch, so the
// caller finishes it from the store instead of fetching it all again.
TEST_P(CrawlStoreTest, ACrawlWithEveryPageRecordedIsTakenUpToBeFinished) {
  std::unique_ptr<CrawlStore> store = Open();
  ASSERT_TRUE(store);
  const CrawlOwner me = ThisProcess();
  for (const bool killed : {false, true}) {
    SCOPED_TRACE(killed ? "killed before its end" : "ended failed");
    CrawlRequest request = request_;
    request.lastPageAsked = 3;
    request.forum += killed ? QStringLiteral("-k") : QStringLiteral("-f");
    const CrawlOwner first = killed ? DeadProcess() : me;
    QString error;
    const std::int64_t id = store->Claim(request, first, error)->crawl.id;
    for (std::int64_t page = 1; page <= 3; ++page)
      ASSERT_TRUE(store->RecordPage(id, {page, page, 40}, PageOf(page), first, error));
    if (!killed) {
      ASSERT_TRUE(store->EndCrawl(id, CrawlStatus::kFailed, me, error));
    }

    const std::optional<ClaimedCrawl> again = store->Claim(request, me, error);
    ASSERT_TRUE(again) << error.toStdString();
    EXPECT_TRUE(again->continued);
    EXPECT_EQ(again->crawl.id, id);
    EXPECT_EQ(again->nextPage, 4);
    EXPECT_TRUE(again->crawl.AllPagesRecorded());
    EXPECT_EQ(again->crawl.names, 60);
    EXPECT_EQ(ReadAll(*store, id).size(), 3u);
  }
}

// The file an appended crawl writes to, as far as a continuation needs it;
// device and inode numbers use all 64 bits.
TEST_P(CrawlStoreTest, AnAppendMarkIsKeptWithItsCrawlForItsOwnerOnly) {
  std::unique_ptr<CrawlStore> store = Open();
  ASSERT_TRUE(store);
  const CrawlOwner me = ThisProcess();
  QString error;
  const std::int64_t id = store->Claim(request_, me, error)->crawl.id;
  EXPECT_FALSE(OnlyCrawl(*store, id).appendMark);
  const AppendMark mark{QStringLiteral("/srv/名单 G.txt"), 0xFFFFFFFF00000001ULL,
                        0x8000000000000002ULL, 123456789012LL};
  ASSERT_TRUE(store->SetAppendMark(id, mark, me, error)) << error.toStdString();
  EXPECT_EQ(OnlyCrawl(*store, id).appendMark, mark);
  const CrawlOwner stranger = DeadProcess();
  EXPECT_FALSE(store->SetAppendMark(id, AppendMark{}, stranger, error));
  EXPECT_FALSE(store->Beat(id, stranger, error));
  EXPECT_TRUE(error.contains(QStringLiteral("another process took it up"))) << error.toStdString();
  ASSERT_TRUE(store->EndCrawl(id, CrawlStatus::kStopped, me, error));
  const std::optional<ClaimedCrawl> again = store->Claim(request_, me, error);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->crawl.appendMark, mark) << "a continuation finds where its names began";
}

// A database written by the schema-1 velkaro: its tables as that version
// made them, with a crawl in them. Opening brings it to the current schema
// in place, keeping what it held; SQLite files get our application id.
TEST_P(CrawlStoreTest, ASchemaOneDatabaseIsMigratedKeepingItsCrawls) {
  const bool sqlite = GetParam() == Engine::kSqlite;
  const QString id =
      sqlite ? QStringLiteral("INTEGER PRIMARY KEY") : QStringLiteral("BIGSERIAL PRIMARY KEY");
  const QString integer = sqlite ? QStringLiteral("INTEGER") : QStringLiteral("BIGINT");
  const QString blob = sqlite ? QStringLiteral("BLOB") : QStringLiteral("BYTEA");
  QStringList schemaOne = {
      QStringLiteral("CREATE TABLE velkaro_meta (key TEXT PRIMARY KEY, value TEXT NOT NULL)"),
      QStringLiteral(
          "CREATE TABLE crawls (id %1, forum TEXT NOT NULL, started TEXT NOT NULL, ended TEXT, "
          "first_page %2 NOT NULL, last_page_asked %2, page_count %2, status TEXT NOT NULL, "
          "last_page %2 NOT NULL, names %2 NOT NULL, owner_host TEXT NOT NULL, "
          "owner_pid %2 NOT NULL, owner_start TEXT NOT NULL, heartbeat %2 NOT NULL)")
          .arg(id, integer),
      QStringLiteral("CREATE INDEX crawls_by_forum ON crawls (forum, id)"),
      QStringLiteral(
          "CREATE TABLE members (crawl %1 NOT NULL REFERENCES crawls (id), page %1 NOT NULL, "
          "position INTEGER NOT NULL, rank %1 NOT NULL, name TEXT NOT NULL, raw_name %2 NOT "
          "NULL, user_name TEXT, level INTEGER, experience %1, vip INTEGER, "
          "PRIMARY KEY (crawl, page, position))")
          .arg(integer, blob),
      QStringLiteral("INSERT INTO velkaro_meta VALUES ('schema_version', '1')"),
      QStringLiteral(
          "INSERT INTO crawls (forum, started, ended, first_page, last_page_asked, page_count, "
          "status, last_page, names, owner_host, owner_pid, owner_start, heartbeat) VALUES "
          "('abc', '2026-05-03T09:15:00+08:00', '2026-05-03T09:16:00+08:00', 1, 2, 2, "
          "'complete', 2, 1, 'old-host', 7, 'b/1', 1)"),
      QStringLiteral("INSERT INTO members VALUES (1, 1, 0, 1, 'Tom', 'Tom', 'tom', 3, 40, 1)"),
  };
  if (sqlite) schemaOne.prepend(QStringLiteral("PRAGMA journal_mode=WAL"));
  Raw(schemaOne);
  for (int opening = 0; opening < 2; ++opening) {
    std::unique_ptr<CrawlStore> store = Open();
    ASSERT_TRUE(store);
    const Crawl old = OnlyCrawl(*store, 1);
    EXPECT_EQ(old.status, CrawlStatus::kComplete);
    EXPECT_EQ(old.names, 1);
    EXPECT_FALSE(old.appendMark);
    const auto pages = ReadAll(*store, 1);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0][0].name, "Tom");
  }
  EXPECT_EQ(Raw({QStringLiteral("SELECT value FROM velkaro_meta WHERE key = 'schema_version'")})
                .toString(),
            QStringLiteral("2"));
  if (sqlite) {
    QFile file(location_.path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray header = file.read(100);
    EXPECT_EQ(header.mid(68, 4), QByteArray("VLKR"));
  }
  std::unique_ptr<CrawlStore> store = Open();
  const CrawlOwner me = ThisProcess();
  QString error;
  const std::optional<ClaimedCrawl> claimed = store->Claim(request_, me, error);
  ASSERT_TRUE(claimed) << error.toStdString();
  ASSERT_TRUE(
      store->SetAppendMark(claimed->crawl.id, {QStringLiteral("G.txt"), 1, 2, 3}, me, error))
      << error.toStdString();
}

// A database of ours damaged since (a table or a column dropped, a column
// of another kind) is refused on opening, in one sentence, before any
// crawl is claimed.
TEST_P(CrawlStoreTest, ADamagedSchemaIsRefusedOnOpening) {
  struct Damage {
    const char* statement;
    const char* said;
  };
  const Damage damages[] = {
      {"DROP TABLE members", "table members is missing"},
      {"ALTER TABLE crawls DROP COLUMN heartbeat", "column crawls.heartbeat is missing"},
      {"ALTER TABLE members DROP COLUMN raw_name", "column members.raw_name is missing"},
      {"ALTER TABLE crawls RENAME COLUMN status TO state", "column crawls.status is missing"},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.statement);
    location_ = Location();
    ASSERT_TRUE(Open());
    Raw({QString::fromLatin1(damage.statement)});
    for (StoreUse use : {StoreUse::kRecord, StoreUse::kRead}) {
      QString error;
      EXPECT_FALSE(CrawlStore::Open(location_, use, error));
      EXPECT_TRUE(error.contains(QLatin1String(damage.said)) && error.endsWith(u'.'))
          << error.toStdString();
    }
  }
  // A column of another kind.
  location_ = Location();
  Raw({QStringLiteral("CREATE TABLE velkaro_meta (key TEXT PRIMARY KEY, value TEXT NOT NULL)"),
       QStringLiteral("INSERT INTO velkaro_meta VALUES ('schema_version', '2')"),
       QStringLiteral("CREATE TABLE crawls (id TEXT)"),
       QStringLiteral("CREATE TABLE members (crawl TEXT)")});
  QString error;
  EXPECT_FALSE(CrawlStore::Open(location_, StoreUse::kRecord, error));
  EXPECT_TRUE(error.contains(QStringLiteral("column crawls.id does not hold whole numbers")))
      << error.toStdString();
}

// A failure the engine reports (here a trigger refusing the insert, after
// a libpq WARNING on PostgreSQL) is one sentence built on the driver's
// first line: no Qt tail ("Unable to fetch row"), no WARNING line, no
// severity word. The page is not recorded.
TEST_P(CrawlStoreTest, AStoreFailureIsOneSentenceOnTheDriversFirstLine) {
  std::unique_ptr<CrawlStore> store = Open();
  ASSERT_TRUE(store);
  const CrawlOwner me = ThisProcess();
  QString error;
  const std::int64_t id = store->Claim(request_, me, error)->crawl.id;
  if (GetParam() == Engine::kSqlite) {
    Raw(
        {QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON members BEGIN "
                        "SELECT RAISE(ABORT, 'the disk went away'); END")});
  } else {
    Raw({QStringLiteral("CREATE FUNCTION refuse() RETURNS trigger AS $$ BEGIN "
                        "RAISE WARNING 'a warning first'; "
                        "RAISE EXCEPTION 'the disk went away' USING HINT = 'a hint'; END $$ "
                        "LANGUAGE plpgsql"),
         QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON members FOR EACH ROW "
                        "EXECUTE FUNCTION refuse()")});
  }
  error.clear();
  EXPECT_FALSE(store->RecordPage(id, {1, 1, 9}, PageOf(1), me, error));
  EXPECT_EQ(error.toStdString(),
            QStringLiteral("The database %1 cannot be written: the disk went away.")
                .arg(location_.Shown())
                .toStdString());
  EXPECT_TRUE(ReadAll(*store, id).empty());
  EXPECT_EQ(OnlyCrawl(*store, id).lastPage, 0) << "the page's transaction was rolled back";
  EXPECT_TRUE(store->Beat(id, me, error))
      << "the connection is usable after it: " << error.toStdString();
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
        RefusalCase{"AnotherApplicationId",
                    [](const TempDir& dir) {
                      return SqliteWith(
                          dir, {"PRAGMA application_id=1234",
                                "CREATE TABLE velkaro_meta (key TEXT PRIMARY KEY, value TEXT)",
                                "INSERT INTO velkaro_meta VALUES ('schema_version', '2')"});
                    },
                    "belongs to another program"},
        RefusalCase{"OnlyAUserVersion",
                    [](const TempDir& dir) { return SqliteWith(dir, {"PRAGMA user_version=3"}); },
                    "belongs to another program"},
        RefusalCase{"OnlyAView",
                    [](const TempDir& dir) {
                      return SqliteWith(dir, {"CREATE VIEW totals AS SELECT 1 AS one"});
                    },
                    "another program's tables (totals)"},
        RefusalCase{"AFolder",
                    [](const TempDir& dir) {
                      std::filesystem::create_directory(dir.Path() + "/folder.db");
                      return QString::fromStdString(dir.Path() + "/folder.db");
                    },
                    "is not a file"}),
    [](const auto& info) { return std::string(info.param.name); });

// Four processes' claims of one forum on a new PostgreSQL database, made to
// coincide: a table lock holds them all before they read, so each finds no
// crawl yet. Exactly one may start it; the others see it running.
TEST(PostgresClaimTest, ClaimsThatCoincideStartOneCrawl) {
  PostgresServer server;
  ASSERT_EQ(server.Problem(), "");
  QString error;
  const StoreLocation location = *StoreLocationOf(server.NewDatabase(), error);
  ASSERT_TRUE(CrawlStore::Open(location, StoreUse::kRecord, error)) << error.toStdString();
  const QString holder = QStringLiteral("holder");
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), holder);
    db.setHostName(location.host);
    db.setPort(location.port);
    db.setDatabaseName(location.databaseName);
    db.setUserName(location.user);
    db.setPassword(location.password);
    ASSERT_TRUE(db.open());
    QSqlQuery lock(db);
    ASSERT_TRUE(lock.exec(QStringLiteral("BEGIN")));
    ASSERT_TRUE(lock.exec(QStringLiteral("LOCK TABLE crawls IN ACCESS EXCLUSIVE MODE")));
    constexpr int kClaims = 4;
    std::atomic<int> started{0};
    std::vector<std::thread> claims;
    for (int i = 0; i < kClaims; ++i) {
      claims.emplace_back([&] {
        QString claimError;
        std::unique_ptr<CrawlStore> store = CrawlStore::Connect(location, claimError);
        if (store && store->Claim({QStringLiteral("abc"), 1, 5, false}, ThisProcess(), claimError))
          ++started;
      });
    }
    // Every claim is waiting on a lock: the table's or the first claim's.
    // (Within a transaction the activity view is a snapshot: cleared first.)
    QSqlQuery waiting(db);
    EXPECT_TRUE(testing::Eventually(
        [&] {
          return waiting.exec(QStringLiteral("SELECT pg_stat_clear_snapshot()")) &&
                 waiting.exec(QStringLiteral(
                     "SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock' "
                     "AND datname = current_database()")) &&
                 waiting.next() && waiting.value(0).toInt() == kClaims;
        },
        std::chrono::seconds(60)));
    waiting.finish();
    ASSERT_TRUE(lock.exec(QStringLiteral("COMMIT")));
    for (std::thread& claim : claims) claim.join();
    EXPECT_EQ(started.load(), 1);
    ASSERT_TRUE(lock.exec(QStringLiteral("SELECT count(*) FROM crawls")) && lock.next());
    EXPECT_EQ(lock.value(0).toInt(), 1);
    lock.finish();
    db.close();
  }
  QSqlDatabase::removeDatabase(holder);
}

// Another program's WAL-mode database it left with its log unmerged (it
// crashed, or still runs): refusing it merges nothing into it and leaves
// its -wal as it was, and makes no -wal or -shm beside a file we refuse.
TEST(StoreOpenTest, RefusingAnotherProgramsFileMergesNoneOfItsLog) {
  TempDir dir;
  const std::string path = dir.Path() + "/other.db";
  testing::ChildProcess maker({"python3", "-c",
                               "import sqlite3, os\n"
                               "c = sqlite3.connect('" +
                                   path +
                                   "')\n"
                                   "c.execute('PRAGMA journal_mode=WAL')\n"
                                   "c.execute('CREATE TABLE accounts (id, owner)')\n"
                                   "c.commit()\n"
                                   "c.execute('PRAGMA wal_autocheckpoint=0')\n"
                                   "c.execute(\"INSERT INTO accounts VALUES (1, 'x')\")\n"
                                   "c.commit()\n"
                                   "os._exit(0)\n"});
  ASSERT_EQ(maker.WaitForExit(std::chrono::seconds(60)), 0);
  const std::string database = dir.Read("other.db");
  const std::string log = dir.Read("other.db-wal");
  ASSERT_FALSE(log.empty());
  StoreLocation location;
  location.path = QString::fromStdString(path);
  for (StoreUse use : {StoreUse::kRecord, StoreUse::kRead}) {
    QString error;
    EXPECT_FALSE(CrawlStore::Open(location, use, error));
    EXPECT_TRUE(error.contains(QStringLiteral("another program's tables"))) << error.toStdString();
  }
  EXPECT_TRUE(dir.Read("other.db") == database) << "its log was merged into it";
  EXPECT_TRUE(std::filesystem::exists(path + "-wal") && dir.Read("other.db-wal") == log);

  // A file we refuse that had no log gets none.
  TempDir plain;
  const QString plainPath = SqliteWith(plain, {"CREATE TABLE accounts (id INTEGER)"});
  location.path = plainPath;
  QString error;
  EXPECT_FALSE(CrawlStore::Open(location, StoreUse::kRecord, error));
  EXPECT_FALSE(QFile::exists(plainPath + QStringLiteral("-wal")));
  EXPECT_FALSE(QFile::exists(plainPath + QStringLiteral("-shm")));
}

// A mount on a folder inside the test's folder, undone when it goes (a
// remount changes a mount this test made, and is undone with it): the
// tests run as root, whom only a read-only or a full filesystem stops.
class FolderMount {
 public:
  enum class Undo { kUnmount, kWithTheMountItChanged };
  FolderMount(const std::vector<std::string>& mountArguments, const std::string& folder,
              Undo undo = Undo::kUnmount)
      : folder_(folder), undo_(undo) {
    std::vector<std::string> argv = {"mount"};
    argv.insert(argv.end(), mountArguments.begin(), mountArguments.end());
    argv.push_back(folder);
    mounted_ = testing::ChildProcess(argv).WaitForExit(std::chrono::seconds(30)) == 0;
  }
  ~FolderMount() {
    if (mounted_ && undo_ == Undo::kUnmount)
      testing::ChildProcess({"umount", folder_}).WaitForExit(std::chrono::seconds(30));
  }
  bool Mounted() const { return mounted_; }

 private:
  std::string folder_;
  Undo undo_;
  bool mounted_ = false;
};

// A database with one complete crawl in `folder`; its location.
StoreLocation DatabaseWithACrawl(const std::string& folder) {
  StoreLocation location;
  location.path = QString::fromStdString(folder + "/crawls.db");
  QString error;
  std::unique_ptr<CrawlStore> store = CrawlStore::Open(location, StoreUse::kRecord, error);
  EXPECT_TRUE(store) << error.toStdString();
  const CrawlOwner me = ThisProcess();
  const std::int64_t id = store->Claim({QStringLiteral("abc"), 1, 1, false}, me, error)->crawl.id;
  EXPECT_TRUE(store->RecordPage(id, {1, 1, 1}, PageOf(1), me, error));
  EXPECT_TRUE(store->EndCrawl(id, CrawlStatus::kComplete, me, error));
  return location;
}

// A good database that cannot be opened because of where it lies is never
// called "not a SQLite database" (a user might throw it away on that
// word): the sentence says what stands in the way.
TEST(StoreOpenTest, AGoodDatabaseInAFolderThatCannotBeWrittenIsSaidSo) {
  TempDir dir;
  const std::string folder = dir.Path() + "/kept";
  std::filesystem::create_directory(folder);
  const StoreLocation location = DatabaseWithACrawl(folder);
  ASSERT_FALSE(std::filesystem::exists(folder + "/crawls.db-wal"));
  FolderMount bind({"--bind", folder}, folder);
  ASSERT_TRUE(bind.Mounted());
  FolderMount readOnly({"-o", "remount,bind,ro"}, folder,
                       FolderMount::Undo::kWithTheMountItChanged);
  ASSERT_TRUE(readOnly.Mounted());
  for (StoreUse use : {StoreUse::kRecord, StoreUse::kRead}) {
    QString error;
    EXPECT_FALSE(CrawlStore::Open(location, use, error));
    EXPECT_FALSE(error.contains(QStringLiteral("not a SQLite database"))) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("-wal and -shm files beside it")) &&
                error.contains(QStringLiteral("cannot be written")))
        << error.toStdString();
  }
}

TEST(StoreOpenTest, AGoodDatabaseOnAFullDiskIsSaidSo) {
  TempDir dir;
  const std::string folder = dir.Path() + "/small";
  std::filesystem::create_directory(folder);
  FolderMount disk({"-t", "tmpfs", "-o", "size=256k", "tmpfs"}, folder);
  ASSERT_TRUE(disk.Mounted());
  const StoreLocation location = DatabaseWithACrawl(folder);
  {
    QFile filler(QString::fromStdString(folder + "/filler"));
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
    const QByteArray block(4096, 'x');
    while (filler.write(block) == block.size() && filler.flush()) {
    }
  }
  QString error;
  EXPECT_FALSE(CrawlStore::Open(location, StoreUse::kRecord, error));
  EXPECT_FALSE(error.contains(QStringLiteral("not a SQLite database"))) << error.toStdString();
  EXPECT_TRUE(error.contains(QStringLiteral("the disk it is on is full"))) << error.toStdString();
}

// A full disk is not a busy file: a new database on it is refused at
// once, not after waiting out the minute another process may hold a file.
TEST(StoreOpenTest, ANewDatabaseOnAFullDiskIsRefusedWithoutWaiting) {
  TempDir dir;
  const std::string folder = dir.Path() + "/small";
  std::filesystem::create_directory(folder);
  FolderMount disk({"-t", "tmpfs", "-o", "size=64k", "tmpfs"}, folder);
  ASSERT_TRUE(disk.Mounted());
  {
    QFile filler(QString::fromStdString(folder + "/filler"));
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
    const QByteArray block(4096, 'x');
    while (filler.write(block) == block.size() && filler.flush()) {
    }
  }
  StoreLocation location;
  location.path = QString::fromStdString(folder + "/crawls.db");
  QString error;
  const std::int64_t startedMs = UptimeMs();
  EXPECT_FALSE(CrawlStore::Open(location, StoreUse::kRecord, error));
  // The wait for a busy file is a minute; a refusal takes milliseconds.
  EXPECT_LT(UptimeMs() - startedMs, 30 * 1000) << "waited as for a busy file";
  EXPECT_TRUE(error.contains(QStringLiteral("full"))) << error.toStdString();
}

// Backends stopped with SIGSTOP, continued when the object goes.
class StoppedBackends {
 public:
  explicit StoppedBackends(std::vector<int> pids) : pids_(std::move(pids)) {
    for (int pid : pids_) kill(pid, SIGSTOP);
  }
  ~StoppedBackends() {
    for (int pid : pids_) kill(pid, SIGCONT);
  }

 private:
  std::vector<int> pids_;
};

// The server processes serving `location`'s database, but the asker's own.
std::vector<int> BackendsOf(const StoreLocation& location) {
  std::vector<int> pids;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("asker"));
    db.setHostName(location.host);
    db.setPort(location.port);
    db.setDatabaseName(location.databaseName);
    db.setUserName(location.user);
    db.setPassword(location.password);
    EXPECT_TRUE(db.open());
    QSqlQuery query(db);
    EXPECT_TRUE(query.exec(
        QStringLiteral("SELECT pid FROM pg_stat_activity WHERE datname = current_database() AND "
                       "pid <> pg_backend_pid() AND backend_type = 'client backend'")));
    while (query.next()) pids.push_back(query.value(0).toInt());
    query.finish();
    db.close();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("asker"));
  return pids;
}

// A server whose backend stops answering mid-run (stopped with SIGSTOP: the
// kernel still acknowledges everything, so no timeout of the server's or
// of TCP's ever fires) fails the call after the store's call limit with a
// reason, instead of holding the run for as long as the server hangs.
TEST(PostgresTimeLimitTest, AServerThatStopsAnsweringFailsACallWithAReason) {
  PostgresServer server;
  ASSERT_EQ(server.Problem(), "");
  QString error;
  const StoreLocation location = *StoreLocationOf(server.NewDatabase(), error);
  std::unique_ptr<CrawlStore> store = CrawlStore::Open(location, StoreUse::kRecord, error);
  ASSERT_TRUE(store) << error.toStdString();
  const CrawlOwner me = ThisProcess();
  const std::int64_t id = store->Claim({QStringLiteral("abc"), 1, 5, false}, me, error)->crawl.id;
  store->SetCallLimit(std::chrono::seconds(2));
  const std::vector<int> backends = BackendsOf(location);
  ASSERT_EQ(backends.size(), 1u);
  // Declared first so that the backends go on (and a call that still
  // waits ends) before the call's thread is joined.
  std::future<std::pair<bool, std::string>> recorded;
  StoppedBackends stopped(backends);
  recorded = std::async(std::launch::async, [&] {
    QString recordError;
    const bool done = store->RecordPage(id, {1, 1, 5}, PageOf(1), me, recordError);
    return std::make_pair(done, recordError.toStdString());
  });
  // A generous bound, only so that a hang fails the test instead of holding it.
  ASSERT_EQ(recorded.wait_for(std::chrono::minutes(3)), std::future_status::ready)
      << "the call still waits for the stopped server";
  const auto [done, said] = recorded.get();
  EXPECT_FALSE(done);
  EXPECT_NE(said.find("did not answer within 2 s"), std::string::npos) << said;
  EXPECT_FALSE(store->Beat(id, me, error)) << "the connection is closed";
  EXPECT_TRUE(error.contains(QStringLiteral("did not answer"))) << error.toStdString();
}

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

// Whether this process holds a POSIX record lock on the file at `path`,
// as the kernel lists them.
bool HoldsALockOn(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return false;
  // A line: "1: POSIX  ADVISORY  READ 4242 fe:00:10952752 1073741826 1073742335".
  const QByteArray pid = " " + QByteArray::number(getpid()) + " ";
  const QByteArray inode = ":" + QByteArray::number(static_cast<qulonglong>(info.st_ino)) + " ";
  QFile locks(QStringLiteral("/proc/locks"));
  if (!locks.open(QIODevice::ReadOnly)) return false;
  for (const QByteArray& line : locks.readAll().split('\n'))
    if (line.contains("POSIX") && line.contains(pid) && line.contains(inode)) return true;
  return false;
}

// POSIX record locks belong to the process, not to a descriptor: closing
// any descriptor of a file drops every lock the process holds on it. A
// second opening of a file the process records into must leave the first
// connection's locks alone, or another process may write under it.
TEST(StoreOpenTest, OpeningAFileThisProcessHoldsKeepsItsLocks) {
  TempDir dir;
  StoreLocation location;
  location.path = QString::fromStdString(dir.Path() + "/crawls.db");
  QString error;
  const std::unique_ptr<CrawlStore> recording =
      CrawlStore::Open(location, StoreUse::kRecord, error);
  ASSERT_TRUE(recording) << error.toStdString();
  CrawlRequest request;
  request.forum = QStringLiteral("abc");
  request.lastPageAsked = 3;
  ASSERT_TRUE(recording->Claim(request, ThisProcess(), error)) << error.toStdString();
  ASSERT_TRUE(HoldsALockOn(location.path.toStdString()))
      << "the recording connection holds no lock to keep";
  for (const StoreUse use : {StoreUse::kRead, StoreUse::kRecord}) {
    const std::unique_ptr<CrawlStore> reading = CrawlStore::Open(location, use, error);
    ASSERT_TRUE(reading) << error.toStdString();
    EXPECT_TRUE(HoldsALockOn(location.path.toStdString()))
        << "opening the file again dropped the recording connection's lock";
  }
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
