// A database that fails or stops answering during a recorded run: a write
// it refuses fails the run at once (exit 1, its reason said once, the crawl
// failed), on both engines; a PostgreSQL server whose backends are stopped
// never holds the run: a stop signal ends it while they stay stopped.
#include <gtest/gtest.h>

#include <QThread>
#include <csignal>

#include "cli/command_line.h"
#include "recorded_crawls.h"
#include "support/eventually.h"
#include "support/servers.h"

namespace velkaro {
namespace {

using testing::ActingForum;
using testing::CannedReply;
using testing::CliResult;
using testing::CrawlsIn;
using testing::Engine;
using testing::RunCli;
using testing::TempDir;

constexpr int kMembers = testing::kCrawlMembers;

// Makes every later insert of a member of page 3 or after fail, as a full
// disk would.
void RefuseMembersFromPage3(const QString& db, Engine engine) {
  if (engine == Engine::kSqlite) {
    EXPECT_EQ(testing::RunSql(db,
                              "CREATE TRIGGER refuse_members BEFORE INSERT ON members "
                              "WHEN NEW.page >= 3 BEGIN SELECT RAISE(ABORT, 'disk quota "
                              "exceeded'); END"),
              QStringList{});
    return;
  }
  EXPECT_EQ(testing::RunSql(db,
                            "CREATE FUNCTION refuse_members() RETURNS trigger AS $$ BEGIN IF "
                            "NEW.page >= 3 THEN RAISE EXCEPTION 'disk quota exceeded'; END "
                            "IF; RETURN NEW; END $$ LANGUAGE plpgsql"),
            QStringList{});
  EXPECT_EQ(testing::RunSql(db,
                            "CREATE TRIGGER refuse_members BEFORE INSERT ON members FOR EACH "
                            "ROW EXECUTE FUNCTION refuse_members()"),
            QStringList{});
}

class StoreWriteErrorTest : public testing::EitherEngineTest<> {};

TEST_P(StoreWriteErrorTest, FailsTheRunAndTheCrawlFetchingNothingMore) {
  TempDir dir;
  const QString db = NewDatabase(dir, GetParam());
  std::atomic<bool> refused{false};
  ActingForum forum([&](int page, int) {
    if (page == 3 && !refused.exchange(true)) RefuseMembersFromPage3(db, GetParam());
    return ActingForum::MemberPage(page, kMembers);
  });
  const CliResult result = RunCli(forum, {"--forum", "abc", "--pages", "10", "--db", db});
  EXPECT_EQ(result.exitCode, kExitSomePageFailed) << result.err.toStdString();
  EXPECT_EQ(result.err.count("disk quota exceeded"), 1) << result.err.toStdString();
  EXPECT_LE(forum.PagesAsked().size(), 5u) << "the run went on after the store failed";
  const std::vector<Crawl> crawls = CrawlsIn(db);
  ASSERT_EQ(crawls.size(), 1u);
  EXPECT_EQ(crawls[0].status, CrawlStatus::kFailed);
  EXPECT_EQ(crawls[0].lastPage, 2);
}

INSTANTIATE_TEST_SUITE_P(Engines, StoreWriteErrorTest,
                         ::testing::Values(Engine::kSqlite, Engine::kPostgresql),
                         testing::EngineName);

// Sends `signal` to every process in `pids`.
void SignalAll(const QStringList& pids, int signal) {
  for (const QString& pid : pids) ::kill(static_cast<pid_t>(pid.toLongLong()), signal);
}

class StoppedServerTest : public testing::EitherEngineTest<> {};

TEST_P(StoppedServerTest, AStopSignalEndsTheRunWhileTheBackendsStayStopped) {
  constexpr int kPages = 30;
  ActingForum forum([](int page, int) {
    CannedReply reply = ActingForum::MemberPage(page, kPages * 20);
    reply.delayMs = 100;  // the run lasts while the test acts
    return reply;
  });
  TempDir dir;
  const QString db = NewDatabase(dir, GetParam());
  std::size_t askedAtStop = 0;
  std::size_t askedAtSignal = 0;
  bool ended = false;
  const CliResult result =
      RunCli(forum, {"--forum", "abc", "--pages", QString::number(kPages), "--db", db},
             [&](QProcess& process) {
               ASSERT_TRUE(testing::Eventually([&] { return testing::LastRecordedPage(db) >= 2; },
                                               testing::kCrawlWaitLimit));
               const QStringList backends = testing::RunSql(
                   db,
                   "SELECT pid FROM pg_stat_activity WHERE usename = current_user AND pid <> "
                   "pg_backend_pid()");
               ASSERT_FALSE(backends.isEmpty());
               ASSERT_FALSE(backends.front().startsWith("error")) << backends.front().toStdString();
               SignalAll(backends, SIGSTOP);
               askedAtStop = forum.PagesAsked().size();
               QThread::msleep(1000);  // time for the run to go on, if it would
               askedAtSignal = forum.PagesAsked().size();
               ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
               ended = process.waitForFinished(20000);
               SignalAll(backends, SIGCONT);
             });
  EXPECT_TRUE(ended) << "the run waited on the stopped server";
  EXPECT_EQ(result.exitCode, 128 + SIGTERM) << result.err.toStdString();
  EXPECT_LE(askedAtSignal, askedAtStop + 2) << "pages fetched that nothing could record";
  ASSERT_EQ(CrawlsIn(db).size(), 1u);
  EXPECT_NE(CrawlsIn(db)[0].status, CrawlStatus::kComplete);
}

INSTANTIATE_TEST_SUITE_P(Engines, StoppedServerTest, ::testing::Values(Engine::kPostgresql),
                         testing::EngineName);

}  // namespace
}  // namespace velkaro
