// Continuing a recorded crawl with the same command: killed at the very
// end it is finished from the store without a request; with --append the
// file ends with every name of the crawl once, however the earlier run
// ended; --stop-at-repeat counts the recorded pages as seen; a run blocked
// again at once still writes the recorded pages; the summary counts the
// whole crawl; and a crawl left too long is abandoned, not continued.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <tuple>

#include "cli/command_line.h"
#include "cli/command_line_options.h"
#include "recorded_crawls.h"
#include "support/eventually.h"
#include "support/servers.h"

namespace velkaro {
namespace {

using testing::ActingForum;
using testing::BlockForm;
using testing::CannedReply;
using testing::CliResult;
using testing::CrawlsIn;
using testing::Engine;
using testing::HttpResponse;
using testing::ReadFile;
using testing::RunCli;
using testing::TempDir;

// 200 members, 20 to a page, so they exactly fill the ten pages that most commands here ask for.
constexpr int kMembers = testing::kCrawlMembers;

// What one run of `pages` pages writes, without a database.
QByteArray PlainOutput(const ActingForum& forum, const QStringList& options) {
  // This run asks the same forum, so its requests join PagesAsked. Tests that count requests call
  // it before they take their starting count. It also expects every page to succeed, so any
  // trouble on the pages it asks for must be switched off first.
  const CliResult plain = RunCli(forum, QStringList{"--forum", "abc"} + options);
  EXPECT_EQ(plain.exitCode, kExitAllPagesFetched) << plain.err.toStdString();
  return plain.out;
}

bool WasAsked(const ActingForum& forum, int page) {
  // One copy is taken, so that both iterators below belong to the same list even if the forum is
  // asked again meanwhile.
  const std::vector<int> asked = forum.PagesAsked();
  return std::find(asked.begin(), asked.end(), page) != asked.end();
}

// --- killed at the very end ---

struct EndCase {
  const char* name;
  const char* holdAt;  // the moment the first run is killed at
  bool outputInPlace;  // whether the output is there at that moment
};

// The tuple's order, moment and then engine, must match the order of the Combine arguments below.
class KilledAtTheEndTest : public testing::EitherEngineTest<std::tuple<EndCase, Engine>> {};

TEST_P(KilledAtTheEndTest, TheSameCommandFinishesTheCrawlWithoutARequest) {
  const auto& [moment, engine] = GetParam();
  ActingForum forum = testing::HealthyForum();
  TempDir dir;
  const QString db = NewDatabase(dir, engine);
  const QString file = QString::fromStdString(dir.Path() + "/names.txt");
  const QString held = QString::fromStdString(dir.Path() + "/held");
  const QStringList command = {"--forum", "abc", "--pages", "10", "--db", db, "--output", file};
  // The reference run has no --db, so it leaves no crawl behind that could disturb the count of
  // one below.
  const QByteArray whole = PlainOutput(forum, {"--pages", "10"});

  // The environment hook tells the program at which moment to hold and which file shows that it
  // got there. The process hook waits for that file and then kills, so the kill lands at the
  // chosen moment and not at a guessed time.
  const CliResult killed = RunCli(
      forum, command,
      [&](QProcess& process) {
        ASSERT_TRUE(
            testing::Eventually([&] { return QFile::exists(held); }, testing::kCrawlWaitLimit));
        process.kill();
      },
      [&](QProcessEnvironment& environment) {
        environment.insert("VELKARO_PROBE_HOLD_AT", moment.holdAt);
        environment.insert("VELKARO_PROBE_HOLD_FILE", held);
      });
  // The killed process never returned an exit code of its own; -1 shows that it did not simply run
  // to its end.
  EXPECT_EQ(killed.exitCode, -1);
  // Asserted, not just expected, because the next lines index the first crawl.
  ASSERT_EQ(CrawlsIn(db).size(), 1u);
  EXPECT_EQ(CrawlsIn(db)[0].lastPage, 10);
  EXPECT_NE(CrawlsIn(db)[0].status, CrawlStatus::kComplete)
      << "a crawl is complete only once its output is in place";
  // In the OutputInPlace case the file is already there although the crawl is not yet complete, so
  // the second run must cope with an output that exists.
  EXPECT_EQ(QFile::exists(file), moment.outputInPlace);

  // The count already holds the requests of the reference run and the killed run. Only growth
  // after this point would mean that the second run asked the forum for something.
  const std::size_t askedBefore = forum.PagesAsked().size();
  const CliResult again = RunCli(forum, command);
  EXPECT_EQ(again.exitCode, kExitAllPagesFetched) << again.err.toStdString();
  EXPECT_EQ(forum.PagesAsked().size(), askedBefore) << "every page was recorded already";
  EXPECT_TRUE(ReadFile(file) == whole);
  // The second run fetched nothing itself, so the 200 names of this summary come from the ten
  // recorded pages.
  EXPECT_TRUE(again.err.contains("velkaro: 10 pages, 200 names")) << again.err.toStdString();
  const std::vector<Crawl> crawls = CrawlsIn(db);
  ASSERT_EQ(crawls.size(), 1u) << "no second crawl of the same pages";
  EXPECT_EQ(crawls[0].status, CrawlStatus::kComplete);
  EXPECT_EQ(crawls[0].names, kMembers);
}

// Two moments with two engines make four tests.
INSTANTIATE_TEST_SUITE_P(
    Moments, KilledAtTheEndTest,
    ::testing::Combine(::testing::Values(EndCase{"PagesRecorded", "pages-recorded", false},
                                         EndCase{"OutputInPlace", "output-in-place", true}),
                       ::testing::Values(Engine::kSqlite, Engine::kPostgresql)),
    [](const auto& info) {
      // Gives names such as PagesRecordedSqlite. The engine has to be part of the name, or two
      // tests would share one.
      return std::string(std::get<0>(info.param).name) +
             (std::get<1>(info.param) == Engine::kSqlite ? "Sqlite" : "Postgresql");
    });

// --- --append, continued ---

enum class FirstEnd { kBlocked, kStopped, kFailedPage, kKilled };

struct AppendCase {
  const char* name;
  FirstEnd end;
};

class AppendWhileContinuingTest : public testing::EitherEngineTest<std::tuple<AppendCase, Engine>> {
};

// Every way of ending strikes at page 7 of 10, so the second run has both recorded pages to reuse
// and pages still to fetch. A name written twice, a lost name or a damaged first line would each
// break the comparison of the whole file.
TEST_P(AppendWhileContinuingTest, TheFileEndsWithEveryNameOnceAfterWhatItHeld) {
  const auto& [how, engine] = GetParam();
  // The forum's handler reads this while the test body changes it, hence atomic. The handler holds
  // it by reference, so the change takes effect from the next request without a new server.
  std::atomic<bool> trouble{true};
  // A block reply needs the forum's port, which is known only once the forum exists. The pointer
  // is set right after construction, before any run sends a request.
  ActingForum* self = nullptr;
  ActingForum forum([&](int page, int) {
    if (trouble && page == 7) {
      switch (how.end) {
        case FirstEnd::kBlocked:
          return ActingForum::Block(BlockForm::kForbiddenTitled, self->Port());
        case FirstEnd::kFailedPage:
          return CannedReply{HttpResponse("", "", "500 Internal Server Error")};
        case FirstEnd::kStopped:
        case FirstEnd::kKilled: {
          // A stop and a kill come from outside the program. Leaving page 7 unanswered keeps the
          // run waiting at a known place until the signal arrives.
          CannedReply reply = ActingForum::MemberPage(page, kMembers);
          reply.delayMs = -1;  // until the client goes
          return reply;
        }
      }
    }
    return ActingForum::MemberPage(page, kMembers);
  });
  self = &forum;
  TempDir dir;
  dir.Write("G.txt", "before\n");
  const QString db = NewDatabase(dir, engine);
  const QString file = QString::fromStdString(dir.Path() + "/G.txt");
  // With no retries, a single 500 reply is enough to make page 7 fail.
  const QStringList command = {"--forum", "abc", "--pages",  "10", "--retries", "0",
                               "--db",    db,    "--output", file, "--append"};

  // The exit code is not checked here because it depends on the way of ending. What all four must
  // share, one unfinished crawl, is asserted afterwards.
  RunCli(forum, command, [&](QProcess& process) {
    // A blocked run and a failed page end without help, so only the other two need a signal.
    if (how.end != FirstEnd::kStopped && how.end != FirstEnd::kKilled) return;
    ASSERT_TRUE(testing::Eventually([&] { return WasAsked(forum, 7); }, testing::kCrawlWaitLimit));
    // SIGTERM can be handled, so the program may end in its own way. The kill in the other branch
    // gives it no chance to tidy up.
    if (how.end == FirstEnd::kStopped)
      ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    else
      process.kill();
  });
  ASSERT_EQ(CrawlsIn(db).size(), 1u);
  ASSERT_NE(CrawlsIn(db)[0].status, CrawlStatus::kComplete);

  // Must come before the reference run, which expects all ten pages to be fetched.
  trouble = false;
  const QByteArray whole = PlainOutput(forum, {"--pages", "10"});
  const CliResult again = RunCli(forum, command);
  EXPECT_EQ(again.exitCode, kExitAllPagesFetched) << again.err.toStdString();
  // Only sizes are printed on failure, not two long name lists. The 7 is the length of "before"
  // and its line break.
  EXPECT_TRUE(ReadFile(file) == "before\n" + whole)
      << ReadFile(file).size() << " bytes for " << whole.size() + 7;
  EXPECT_EQ(CrawlsIn(db)[0].status, CrawlStatus::kComplete);

  // A later crawl of its own appends after it.
  const CliResult next = RunCli(forum, command);
  EXPECT_EQ(next.exitCode, kExitAllPagesFetched) << next.err.toStdString();
  // The recorded crawl is complete by now, so the same command crawls afresh and adds its full
  // list. The names stand twice because two crawls wrote them.
  EXPECT_TRUE(ReadFile(file) == "before\n" + whole + whole);
}

TEST_P(AppendWhileContinuingTest, AFileReplacedMeanwhileKeepsWhatItHolds) {
  const auto& [how, engine] = GetParam();
  // The suite has eight parameter sets, four endings with two engines; this leaves the two blocked
  // ones.
  if (how.end != FirstEnd::kBlocked) GTEST_SKIP() << "one way of ending is enough here";
  std::atomic<bool> blocking{true};
  ActingForum* self = nullptr;
  ActingForum forum([&](int page, int) {
    if (blocking && page == 7) return ActingForum::Block(BlockForm::kForbiddenTitled, self->Port());
    return ActingForum::MemberPage(page, kMembers);
  });
  self = &forum;
  TempDir dir;
  const QString db = NewDatabase(dir, engine);
  const QString file = QString::fromStdString(dir.Path() + "/G.txt");
  const QStringList command = {"--forum", "abc",      "--pages", "10",      "--db",
                               db,        "--output", file,      "--append"};
  // This run must leave G.txt behind, since the rename below throws if there is no such file.
  EXPECT_EQ(RunCli(forum, command).exitCode, kExitBlocked);
  // Another file under the name (the old one moved away, as log rotation
  // does): nothing of it is cut.
  std::filesystem::rename(file.toStdString(), dir.Path() + "/G.old");
  dir.Write("G.txt", "another file, longer than nothing\n");
  blocking = false;
  const QByteArray whole = PlainOutput(forum, {"--pages", "10"});
  EXPECT_EQ(RunCli(forum, command).exitCode, kExitAllPagesFetched);
  // All ten pages follow the new file's own text, including the pages recorded before the block,
  // whose names had gone to the file that was moved away.
  EXPECT_TRUE(ReadFile(file) == "another file, longer than nothing\n" + whole);
}

// Four endings with two engines, so each TEST_P of this fixture is set up eight times.
INSTANTIATE_TEST_SUITE_P(
    Ends, AppendWhileContinuingTest,
    ::testing::Combine(::testing::Values(AppendCase{"Blocked", FirstEnd::kBlocked},
                                         AppendCase{"Stopped", FirstEnd::kStopped},
                                         AppendCase{"FailedPage", FirstEnd::kFailedPage},
                                         AppendCase{"Killed", FirstEnd::kKilled}),
                       ::testing::Values(Engine::kSqlite, Engine::kPostgresql)),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) +
             (std::get<1>(info.param) == Engine::kSqlite ? "Sqlite" : "Postgresql");
    });

// --- the recorded pages count in a continued run ---

TEST(ContinuedCrawlTest, StopAtRepeatCountsTheRecordedPagesAsSeen) {
  // Five pages; past them the forum serves its first page again.
  std::atomic<bool> blocking{true};
  ActingForum* self = nullptr;
  ActingForum forum([&](int page, int) {
    if (blocking && page == 3) return ActingForum::Block(BlockForm::kForbiddenTitled, self->Port());
    // 100 members fill five pages of 20. Page 6 then brings the names of page 1 once more.
    return ActingForum::MemberPage(page > 5 ? 1 : page, 100);
  });
  self = &forum;
  TempDir dir;
  const QString db = QString::fromStdString(dir.Path() + "/crawls.db");
  const QStringList command = {"--forum", "abc", "--pages", "10", "--stop-at-repeat", "--db", db};
  // The block at page 3 leaves pages 1 and 2 recorded.
  EXPECT_EQ(RunCli(forum, command).exitCode, kExitBlocked);
  blocking = false;
  const QByteArray plain = PlainOutput(forum, {"--pages", "10", "--stop-at-repeat"});

  const std::size_t askedBefore = forum.PagesAsked().size();
  const CliResult again = RunCli(forum, command);
  EXPECT_EQ(again.exitCode, kExitAllPagesFetched) << again.err.toStdString();
  const std::vector<int> asked = forum.PagesAsked();
  // Skips the requests of the two earlier runs and keeps those of the continued one. It fetches 3,
  // 4 and 5, finds that 6 equals page 1, and stops without asking for 7. Page 1 is known only from
  // the store, so without the recorded pages the repeat at page 6 would be missed.
  EXPECT_EQ(std::vector<int>(asked.begin() + static_cast<long>(askedBefore), asked.end()),
            (std::vector<int>{3, 4, 5, 6}))
      << "page 6 repeats the recorded page 1";
  // Pages 1 and 2 were not fetched by this run, yet they must stand in its output as in an
  // uninterrupted one.
  EXPECT_TRUE(again.out == plain);
  EXPECT_TRUE(again.err.contains("the same as page 1 (--stop-at-repeat)"))
      << again.err.toStdString();
  // Ending at a repeat counts as finishing, although only six of the ten pages were asked for.
  EXPECT_EQ(CrawlsIn(db)[0].status, CrawlStatus::kComplete);
}

TEST(ContinuedCrawlTest, BlockedAgainAtOnceStillWritesTheRecordedPagesAndCountsThem) {
  // A threshold, not a switch: 3 blocks page 3 and everything after it, while 1000 lies beyond the
  // ten pages and so lifts the block.
  std::atomic<int> blockedFrom{3};
  ActingForum* self = nullptr;
  ActingForum forum([&](int page, int) {
    if (page >= blockedFrom) return ActingForum::Block(BlockForm::kForbiddenTitled, self->Port());
    return ActingForum::MemberPage(page, kMembers);
  });
  self = &forum;
  TempDir dir;
  const QString db = QString::fromStdString(dir.Path() + "/crawls.db");
  const QString file = QString::fromStdString(dir.Path() + "/names.txt");
  const QStringList command = {"--forum", "abc", "--pages", "10", "--db", db, "--output", file};
  // Works while the block is on, because pages 1 and 2 lie below the threshold.
  const QByteArray twoPages = PlainOutput(forum, {"--pages", "2"});
  EXPECT_EQ(RunCli(forum, command).exitCode, kExitBlocked);
  EXPECT_TRUE(ReadFile(file) == twoPages);
  // With the file gone, the next run has to write it again; otherwise the check below could pass
  // on what the first run left.
  std::filesystem::remove(file.toStdString());

  const CliResult again = RunCli(forum, command);  // blocked at page 3 once more
  EXPECT_EQ(again.exitCode, kExitBlocked);
  EXPECT_TRUE(ReadFile(file) == twoPages) << again.err.toStdString();
  // The 40 names are the two recorded pages of 20. This run added none of its own, as it was
  // blocked at the first page it asked for.
  EXPECT_TRUE(
      again.err.contains("velkaro: blocked at page 3 of 10; 40 names; complete through "
                         "page 2\n"))
      << again.err.toStdString();

  blockedFrom = 1000;
  const CliResult last = RunCli(forum, command);
  EXPECT_EQ(last.exitCode, kExitAllPagesFetched);
  // The summary covers all ten pages, though two of them were fetched two runs earlier.
  EXPECT_TRUE(last.err.contains("velkaro: 10 pages, 200 names\n")) << last.err.toStdString();
  EXPECT_TRUE(ReadFile(file) == PlainOutput(forum, {"--pages", "10"}));
}

// --- a crawl left too long ---

// Moves every crawl of `db` three days back: its start, end and heartbeat.
void MakeThreeDaysOld(const QString& db) {
  // Three days are 259 200 000 milliseconds.
  const qint64 thenMs = QDateTime::currentMSecsSinceEpoch() - 3LL * 24 * 3600 * 1000;
  const QString then =
      QDateTime::fromMSecsSinceEpoch(thenMs).toOffsetFromUtc(0).toString(Qt::ISODate);
  // The start and end are set as ISO text in UTC and the heartbeat as milliseconds, both from the
  // same moment so that they agree. The first arg call fills both places marked %1. An UPDATE
  // returns no rows, hence the empty list.
  EXPECT_EQ(testing::RunSql(db, QStringLiteral("UPDATE crawls SET started = '%1', ended = '%1', "
                                               "heartbeat = %2")
                                    .arg(then)
                                    .arg(thenMs)),
            QStringList{});
}

// With no --continue-within given, three days are too long. The crawl blocked at page 4 is marked
// abandoned, and the same command begins again at page 1.
TEST(ContinuedCrawlTest, AnUnfinishedCrawlTooOldIsAbandonedAndANewOneStarts) {
  std::atomic<bool> blocking{true};
  ActingForum* self = nullptr;
  ActingForum forum([&](int page, int) {
    if (blocking && page == 4) return ActingForum::Block(BlockForm::kForbiddenTitled, self->Port());
    return ActingForum::MemberPage(page, kMembers);
  });
  self = &forum;
  TempDir dir;
  const QString db = QString::fromStdString(dir.Path() + "/crawls.db");
  const QStringList command = {"--forum", "abc", "--pages", "10", "--db", db};
  EXPECT_EQ(RunCli(forum, command).exitCode, kExitBlocked);
  blocking = false;
  // Three days ago.
  MakeThreeDaysOld(db);

  const std::size_t askedBefore = forum.PagesAsked().size();
  const CliResult abandoned = RunCli(forum, command);
  EXPECT_EQ(abandoned.exitCode, kExitAllPagesFetched) << abandoned.err.toStdString();
  EXPECT_TRUE(abandoned.err.contains(
      "velkaro: crawl 1 of abc was left unfinished 3 days ago: abandoned; starting a new crawl\n"))
      << abandoned.err.toStdString();
  // The first request after the count was taken. A continued crawl would have begun at page 4.
  EXPECT_EQ(forum.PagesAsked()[askedBefore], 1);
  const std::vector<Crawl> crawls = CrawlsIn(db);
  ASSERT_EQ(crawls.size(), 2u);
  // The newest crawl comes first in the list, so the abandoned one is now second.
  EXPECT_EQ(crawls[1].status, CrawlStatus::kAbandoned);
  EXPECT_EQ(crawls[0].status, CrawlStatus::kComplete);

  // Kept and listed, never compared.
  const CliResult listed = RunCli(forum, {"crawls", "--db", db});
  // The leading line break ties the match to the start of a row, so the 1 cannot be the tail of a
  // longer crawl number.
  EXPECT_TRUE(listed.out.contains("\n1  abc  abandoned  ")) << listed.out.toStdString();
  const CliResult diff = RunCli(forum, {"diff", "--db", db, "--forum", "abc", "--from", "1"});
  EXPECT_EQ(diff.exitCode, kExitBadArguments);
  // Compares the whole error output, so the refusal must be the only thing written there.
  EXPECT_TRUE(diff.err ==
              "velkaro: Crawl 1 of abc was abandoned unfinished and is never compared.\n")
      << diff.err.toStdString();
}

// The same three-day-old crawl as in the test before, but three days lie within a limit of seven,
// so it is continued.
TEST(ContinuedCrawlTest, ContinueWithinSetsTheAgeLimit) {
  std::atomic<bool> blocking{true};
  ActingForum* self = nullptr;
  ActingForum forum([&](int page, int) {
    if (blocking && page == 4) return ActingForum::Block(BlockForm::kForbiddenTitled, self->Port());
    return ActingForum::MemberPage(page, kMembers);
  });
  self = &forum;
  TempDir dir;
  const QString db = QString::fromStdString(dir.Path() + "/crawls.db");
  const QStringList command = {"--forum", "abc", "--pages", "10", "--db", db};
  EXPECT_EQ(RunCli(forum, command).exitCode, kExitBlocked);
  blocking = false;
  MakeThreeDaysOld(db);
  const CliResult week = RunCli(forum, command + QStringList{"--continue-within", "7d"});
  EXPECT_EQ(week.exitCode, kExitAllPagesFetched) << week.err.toStdString();
  // Pages 1 to 3 were recorded before the block, so the run picks up at page 4.
  EXPECT_TRUE(week.err.contains("continuing crawl 1 of abc at page 4 of 10"))
      << week.err.toStdString();
  // Still one crawl: the old one was taken up again and no second one was started.
  EXPECT_EQ(CrawlsIn(db).size(), 1u);
}

}  // namespace
}  // namespace velkaro
