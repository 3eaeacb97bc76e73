// Pruning old crawls: which crawls a rule removes (a table of forums'
// histories), and the store removing them on both engines: whole crawls
// with their members, never one taken up or run meanwhile, and the room
// given back.
#include "store/crawl_pruning.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDateTime>
#include <QSysInfo>
#include <csignal>

#include "store/crawl_store.h"
#include "store/dead_process.h"
#include "store/postgres_server.h"
#include "support/servers.h"

namespace velkaro {
namespace {

using std::chrono::days;
using std::chrono::milliseconds;
using testing::PostgresServer;
using testing::TempDir;

constexpr std::int64_t kDayMs = 24LL * 60 * 60 * 1000;
// Read once at start-up, so the ages that Past works out and the time handed to CrawlsToPrune
// count from the same instant, however long the run takes. Crawls recorded by the store tests
// start after it, which does no harm there as kKeepOne sets no age limit.
const std::int64_t kNowMs = QDateTime::currentMSecsSinceEpoch();

// A crawl of one forum for the table: `id`, its status, when it started
// and when it was last heard of (heartbeat, and end unless running), in
// days before now.
Crawl Past(std::int64_t id, CrawlStatus status, double startedDaysAgo, double heardDaysAgo) {
  Crawl crawl;
  crawl.id = id;
  crawl.forum = QStringLiteral("abc");
  crawl.status = status;
  // Days may be fractions, hence the rounding to whole milliseconds: 6.9 days is 596,160,000 ms,
  // just inside the 604,800,000 ms of kWeek.
  crawl.started = QDateTime::fromMSecsSinceEpoch(kNowMs - std::llround(startedDaysAgo * kDayMs));
  crawl.owner.heartbeatMs = kNowMs - std::llround(heardDaysAgo * kDayMs);
  // Running and interrupted crawls have no end, so `ended` stays unset and their age can come only
  // from the heartbeat. For the other statuses both times are the same.
  if (status != CrawlStatus::kRunning && status != CrawlStatus::kInterrupted)
    crawl.ended = QDateTime::fromMSecsSinceEpoch(crawl.owner.heartbeatMs);
  return crawl;
}

// `removed` lists ids in the order CrawlsToPrune returns them, newest first like `crawls`. The
// vectors are compared whole, so the right ids in another order fail too.
struct SelectionCase {
  const char* what;
  std::vector<Crawl> crawls;  // newest first
  PruneRule rule;
  std::vector<std::int64_t> removed;
};

class PruneSelectionTest : public ::testing::TestWithParam<SelectionCase> {};

TEST_P(PruneSelectionTest, RemovesWhatTheRuleSaysAndNeverTheNewestCompleteOrARunningCrawl) {
  std::vector<std::int64_t> removed;
  for (const Crawl& crawl : CrawlsToPrune(GetParam().crawls, GetParam().rule, kNowMs))
    removed.push_back(crawl.id);
  EXPECT_EQ(removed, GetParam().removed) << GetParam().what;
}

using S = CrawlStatus;
// The first field is how many crawls to keep, the second an age limit. Each rule here sets one and
// leaves the other empty, so a case shows the effect of a single limit.
const PruneRule kKeepOne{1, std::nullopt};
const PruneRule kKeepTwo{2, std::nullopt};
const PruneRule kWeek{std::nullopt, milliseconds(days(7))};

// In the week case crawl 3 started 10 days ago but was heard of 6.9 days ago, so it stays, while
// 4, 2 and 1 (8, 29 and 40 days silent) go. In the second case keeping one saves crawl 3, and
// crawl 2 stays besides as the newest complete one, which leaves only 1 to remove.
INSTANTIATE_TEST_SUITE_P(
    Histories, PruneSelectionTest,
    ::testing::Values(
        SelectionCase{"keep two of four",
                      {Past(4, S::kComplete, 1, 1), Past(3, S::kComplete, 8, 8),
                       Past(2, S::kStopped, 15, 15), Past(1, S::kComplete, 22, 22)},
                      kKeepTwo,
                      {2, 1}},
        SelectionCase{"the newest complete crawl stays beyond the kept ones",
                      {Past(3, S::kStopped, 1, 1), Past(2, S::kComplete, 8, 8),
                       Past(1, S::kComplete, 15, 15)},
                      kKeepOne,
                      {1}},
        SelectionCase{"a running crawl stays, an interrupted one goes",
                      {Past(4, S::kComplete, 1, 1), Past(3, S::kRunning, 9, 0),
                       Past(2, S::kInterrupted, 10, 10), Past(1, S::kFailed, 20, 20)},
                      kKeepOne,
                      {2, 1}},
        SelectionCase{"no complete crawl: the kept ones only",
                      {Past(2, S::kStopped, 1, 1), Past(1, S::kBlocked, 9, 9)},
                      kKeepOne,
                      {1}},
        SelectionCase{"older than a week, by the last sign of life",
                      {Past(5, S::kComplete, 1, 1), Past(4, S::kComplete, 8, 8),
                       Past(3, S::kStopped, 10, 6.9), Past(2, S::kInterrupted, 30, 29),
                       Past(1, S::kAbandoned, 40, 40)},
                      kWeek,
                      {4, 2, 1}},
        SelectionCase{"the only complete crawl stays however old",
                      {Past(3, S::kFailed, 9, 9), Past(2, S::kComplete, 30, 30),
                       Past(1, S::kComplete, 40, 40)},
                      kWeek,
                      {3, 1}},
        SelectionCase{"nothing old enough", {Past(2, S::kComplete, 1, 1)}, kWeek, {}}),
    [](const ::testing::TestParamInfo<SelectionCase>& info) {
      // GoogleTest takes only letters, digits and underscores in a parameter's name, so "keep two
      // of four" becomes keep_two_of_four. Names must also stay unique after the replacement. The
      // cast matters because isalnum is undefined for a negative char.
      std::string name = info.param.what;
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

enum class Engine { kSqlite, kPostgresql };

using testing::DeadProcess;

// Twenty members of `page`.
std::vector<MemberRecord> PageOf(std::int64_t page) {
  std::vector<MemberRecord> members;
  for (int i = 1; i <= 20; ++i) {
    MemberRecord member;
    member.page = page;
    // Ranks run on from page to page: page 3 holds 41 to 60. The names follow the rank, so they
    // are unique within a crawl but repeat from one crawl to the next.
    member.rank = (page - 1) * 20 + i;
    member.name = "m" + std::to_string(member.rank);
    member.rawName = member.name;
    members.push_back(member);
  }
  return members;
}

// Runs each store test once per engine, on an empty store of its own: a file in a fresh directory
// for SQLite, a new database on one shared server for PostgreSQL. The tests record crawls through
// Record, read them back with CrawlsOf, and pass the chosen ones to RemoveCrawls.
class CrawlPruningTest : public ::testing::TestWithParam<Engine> {
 protected:
  static void TearDownTestSuite() {
    delete postgres_;
    // Back to null so that SetUp makes a new server if the suite runs again in this process, as
    // with --gtest_repeat.
    postgres_ = nullptr;
  }

  void SetUp() override {
    QString text = QString::fromStdString(dir_.Path() + "/crawls.db");
    if (GetParam() == Engine::kPostgresql) {
      // Made by the first PostgreSQL test that needs it, so a run of the SQLite tests alone needs
      // no server.
      if (postgres_ == nullptr) postgres_ = new PostgresServer;
      ASSERT_EQ(postgres_->Problem(), "");
      text = postgres_->NewDatabase();
    }
    QString error;
    store_ = CrawlStore::Open(*StoreLocationOf(text, error), StoreUse::kRecord, error);
    ASSERT_TRUE(store_) << error.toStdString();
  }

  // Records a crawl of `forum`'s pages 1 through `pages` (each of twenty
  // members) by `owner`, ended with `status` unless kRunning; its id.
  std::int64_t Record(const QString& forum, std::int64_t pages, CrawlStatus status,
                      const CrawlOwner& owner = ThisProcess()) {
    QString error;
    // The final `true` asks for a crawl of its own even where an unfinished one covers the same
    // pages. RemovesWholeCrawlsOfOneForumAndKeepsTheRest relies on this: its interrupted and
    // running crawls both cover pages 1 to 2.
    const std::optional<ClaimedCrawl> claimed =
        store_->Claim(CrawlRequest{forum, 1, pages, true}, owner, error);
    EXPECT_TRUE(claimed) << error.toStdString();
    // ASSERT macros need a function returning void, so a failed claim is reported by EXPECT and
    // then left here, before the optional is read.
    if (!claimed) return 0;
    for (std::int64_t page = 1; page <= pages; ++page) {
      EXPECT_TRUE(
          store_->RecordPage(claimed->crawl.id, {page, page, pages}, PageOf(page), owner, error))
          << error.toStdString();
    }
    // A crawl left unended counts as running or interrupted by its owner: ThisProcess() gives the
    // first, DeadProcess() the second.
    if (status != CrawlStatus::kRunning) {
      EXPECT_TRUE(store_->EndCrawl(claimed->crawl.id, status, owner, error)) << error.toStdString();
    }
    return claimed->crawl.id;
  }

  std::vector<Crawl> CrawlsOf(const std::optional<QString>& forum) {
    QString error;
    std::optional<std::vector<Crawl>> crawls = store_->Crawls(forum, error);
    EXPECT_TRUE(crawls) << error.toStdString();
    return crawls.value_or(std::vector<Crawl>{});
  }

  std::vector<std::int64_t> IdsOf(const std::vector<Crawl>& crawls) {
    std::vector<std::int64_t> ids;
    for (const Crawl& crawl : crawls) ids.push_back(crawl.id);
    return ids;
  }

  std::int64_t MembersOf(std::int64_t crawl) {
    std::int64_t members = 0;
    QString error;
    // The callback may run several times, so the sizes are summed. Reading a removed crawl is
    // expected to succeed and add up to 0.
    EXPECT_TRUE(store_->ReadPages(
        crawl, 1000, [&](std::vector<MemberRecord>&& page) { members += page.size(); }, error));
    return members;
  }

  // Static because GoogleTest builds a new fixture object for each test, and the server has to
  // outlive them.
  static inline PostgresServer* postgres_ = nullptr;
  TempDir dir_;
  // Declared after dir_, so it is destroyed first and the store closes before its directory goes.
  std::unique_ptr<CrawlStore> store_;
  // Non-ASCII text, a quote and a whole SQL statement in the name: the tests pass only if the
  // store treats it as plain data.
  const QString forum_ = QStringLiteral("贴吧'); DROP TABLE crawls; --");
};

TEST_P(CrawlPruningTest, RemovesWholeCrawlsOfOneForumAndKeepsTheRest) {
  const std::int64_t oldest = Record(forum_, 3, CrawlStatus::kComplete);
  const std::int64_t interrupted = Record(forum_, 2, CrawlStatus::kRunning, DeadProcess());
  const std::int64_t stopped = Record(forum_, 1, CrawlStatus::kStopped);
  const std::int64_t newestComplete = Record(forum_, 3, CrawlStatus::kComplete);
  const std::int64_t otherForum = Record(QStringLiteral("abc"), 2, CrawlStatus::kComplete);
  const std::int64_t running = Record(forum_, 2, CrawlStatus::kRunning);

  // Only this forum's crawls are offered to the rule, so the other forum's crawl is neither
  // counted nor chosen.
  const std::vector<Crawl> chosen = CrawlsToPrune(CrawlsOf(forum_), kKeepOne, kNowMs);
  ASSERT_EQ(IdsOf(chosen), (std::vector<std::int64_t>{stopped, interrupted, oldest}));
  QString error;
  const std::optional<std::vector<PrunedCrawl>> removed = store_->RemoveCrawls(chosen, error);
  ASSERT_TRUE(removed) << error.toStdString();
  ASSERT_EQ(removed->size(), 3u);
  // The counts follow the order of `chosen`, at twenty members a page: stopped had 1 page,
  // interrupted 2, oldest 3.
  EXPECT_EQ((*removed)[0].members, 20);
  EXPECT_EQ((*removed)[1].members, 40);
  EXPECT_EQ((*removed)[2].members, 60);

  EXPECT_EQ(IdsOf(CrawlsOf(std::nullopt)),
            (std::vector<std::int64_t>{running, otherForum, newestComplete}));
  EXPECT_EQ(MembersOf(newestComplete), 60);
  EXPECT_EQ(MembersOf(otherForum), 40);
  EXPECT_EQ(MembersOf(oldest), 0);
  // What is kept still works: the running crawl records its next page.
  EXPECT_TRUE(store_->RecordPage(running, {3, 3, 3}, PageOf(3), ThisProcess(), error))
      << error.toStdString();
}

TEST_P(CrawlPruningTest, KeepsACrawlTakenUpOrRunSinceItWasRead) {
  const std::int64_t stopped = Record(forum_, 2, CrawlStatus::kStopped);
  Record(forum_, 1, CrawlStatus::kComplete);  // other pages: not the one taken up
  const std::int64_t running = Record(forum_, 1, CrawlStatus::kRunning);
  // A snapshot taken before the claim below; RemoveCrawls must go by what the store holds now and
  // not by these copies.
  std::vector<Crawl> stale = CrawlsOf(forum_);
  // Read as if its owner had looked gone, and the stopped one before
  // another process took it up again.
  for (Crawl& crawl : stale)
    if (crawl.id == running) crawl.status = CrawlStatus::kInterrupted;
  QString error;
  // With `false` the claim may take up an unfinished crawl of the same pages. Pages 1 to 2 match
  // the stopped crawl, so its id comes back instead of a new one.
  const std::optional<ClaimedCrawl> takenUp =
      store_->Claim(CrawlRequest{forum_, 1, 2, false}, ThisProcess(), error);
  ASSERT_TRUE(takenUp) << error.toStdString();
  ASSERT_EQ(takenUp->crawl.id, stopped);

  std::vector<Crawl> chosen;
  for (const Crawl& crawl : stale)
    if (crawl.id == stopped || crawl.id == running) chosen.push_back(crawl);
  const std::optional<std::vector<PrunedCrawl>> removed = store_->RemoveCrawls(chosen, error);
  ASSERT_TRUE(removed) << error.toStdString();
  // Passing over a crawl is no error: the result is an empty list, not nullopt.
  EXPECT_TRUE(removed->empty());
  // Still three, as taking up the stopped crawl added none.
  EXPECT_EQ(CrawlsOf(forum_).size(), 3u);
  EXPECT_EQ(MembersOf(stopped), 40);
}

TEST_P(CrawlPruningTest, VacuumGivesTheRoomBack) {
  // Six crawls of 800 members each; keeping one removes five, or 4,000 of the 4,800 members.
  for (int i = 0; i < 6; ++i) Record(forum_, 40, CrawlStatus::kComplete);
  QString error;
  const std::optional<StoreSpace> before = store_->Space(error);
  ASSERT_TRUE(before) << error.toStdString();
  const std::optional<std::vector<PrunedCrawl>> removed =
      store_->RemoveCrawls(CrawlsToPrune(CrawlsOf(forum_), kKeepOne, kNowMs), error);
  ASSERT_TRUE(removed) << error.toStdString();
  EXPECT_EQ(removed->size(), 5u);
  const std::optional<StoreSpace> pruned = store_->Space(error);
  ASSERT_TRUE(pruned) << error.toStdString();
  ASSERT_TRUE(store_->Vacuum(error)) << error.toStdString();
  const std::optional<StoreSpace> after = store_->Space(error);
  ASSERT_TRUE(after) << error.toStdString();
  if (GetParam() == Engine::kSqlite) {
    // Removing frees pages inside the file; only VACUUM shrinks it.
    EXPECT_EQ(pruned->used, before->used);
    // About five sixths of the member data is freed, so asking for half leaves a margin for
    // whatever else the file holds. freeInside is optional and is read only in this SQLite branch.
    EXPECT_GT(*pruned->freeInside, before->used / 2);
    EXPECT_LT(after->used, before->used / 2);
    EXPECT_EQ(*after->freeInside, 0);
  } else {
    // For PostgreSQL only a positive size is checked, with no claim that it shrinks.
    EXPECT_GT(before->used, 0);
    EXPECT_GT(after->used, 0);
  }
  // The newest crawl comes first in the list and is the one kept; its 800 members must survive
  // both the removal and the vacuum.
  EXPECT_EQ(MembersOf(CrawlsOf(forum_).front().id), 40 * 20);
}

INSTANTIATE_TEST_SUITE_P(Engines, CrawlPruningTest,
                         ::testing::Values(Engine::kSqlite, Engine::kPostgresql),
                         [](const ::testing::TestParamInfo<Engine>& info) {
                           return info.param == Engine::kSqlite ? "Sqlite" : "Postgresql";
                         });

}  // namespace
}  // namespace velkaro
