// A list of forums (--forums): arguments and lists refused before any
// request; each forum its own crawl, named in the messages; a blocked or
// failed forum reported in the table while the others go on, with the
// exit code that says the worst; --output-dir writing each forum's file as
// export would, never outside the folder; --every skipping a forum crawled
// recently and taking it up once its crawl is old; Ctrl+C stopping the
// list; --no-output recording without writing.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSysInfo>
#include <csignal>

#include "cli/command_line.h"
#include "forum_fleet.h"
#include "recorded_crawls.h"
#include "support/eventually.h"

namespace velkaro {
namespace {

using testing::CannedReply;
using testing::CliResult;
using testing::CrawlsIn;
using testing::ForumFleet;
using testing::HttpResponse;
using testing::ReadFile;
using testing::RunFleetCli;
using testing::RunSql;
using testing::TempDir;
using testing::WriteList;

// Runs the command-line program as a separate process against a loopback ForumFleet and judges it
// by what it leaves behind: exit code, output and messages, the requests the fleet logged, the
// crawls in the database and the files on disk. TableRow picks a forum's row out of standard
// error, and CrawlsOf picks its crawls out of the database. A test builds its own fleet and
// temporary folder, so runs share state only where one test starts the program several times on
// the same database.
constexpr int kMembers = 60;  // three pages

// The crawls of `forum` in `db`, newest first.
std::vector<Crawl> CrawlsOf(const QString& db, const QString& forum) {
  std::vector<Crawl> crawls;
  // Filters without sorting, so the order is the one CrawlsIn gives.
  for (const Crawl& crawl : CrawlsIn(db))
    if (crawl.forum == forum) crawls.push_back(crawl);
  return crawls;
}

// The line of the end table that starts with `forum`, its cells.
QStringList TableRow(const QByteArray& err, const QString& forum) {
  // Splitting at runs of spaces makes the column padding irrelevant, but a status of two words
  // takes two cells: "not reached" shifts what follows by one. Messages begin with "velkaro:", so
  // their first cell does not match a forum's name.
  for (const QString& line : QString::fromUtf8(err).split(QLatin1Char('\n'))) {
    const QStringList cells = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (!cells.isEmpty() && cells.front() == forum) return cells;
  }
  // An absent row gives an empty list, on which mid() is harmless, so a caller's comparison fails
  // with a readable difference.
  return {};
}

// --- refused before any request ---

struct RefusalCase {
  const char* name;
  QStringList arguments;  // "LIST" and "DB" stand for a good list and database
  const char* said;
};

class ListRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(ListRefusalTest, ExitsTwoBeforeAnyRequest) {
  ForumFleet fleet(kMembers);
  TempDir dir;
  dir.Write("gbk.txt", "abc\n# comment\n\xb0\xc9\xd6\xf7\n");  // 吧主 in GBK on line 3
  dir.Write("empty.txt", "\n# nothing but a comment\n   \n");
  dir.Write("list.txt", "abc\n");
  QStringList arguments;
  // Paths are known only once the folder exists, so the cases carry placeholders: DB, DIR and
  // LIST: followed by a file name. mid(5) drops the five characters of "LIST:", turning
  // "LIST:gbk.txt" into gbk.txt inside the folder; other arguments pass unchanged.
  for (const QString& argument : GetParam().arguments)
    arguments << (argument == "DB"    ? QString::fromStdString(dir.Path() + "/crawls.db")
                  : argument == "DIR" ? QString::fromStdString(dir.Path())
                  : argument.startsWith("LIST:")
                      ? QString::fromStdString(dir.Path() + "/") + argument.mid(5)
                      : argument);
  const CliResult result = RunFleetCli(fleet, arguments);
  EXPECT_EQ(result.exitCode, kExitBadArguments) << result.err.toStdString();
  EXPECT_TRUE(result.err.contains(GetParam().said)) << result.err.toStdString();
  // The fleet logs a request before it answers, so an empty log shows that the refusal came first,
  // not merely that no page was read.
  EXPECT_TRUE(fleet.Requests().empty());
}

// MissingFile works because the test body does not write none.txt, and OutputDirIsAFile passes the
// list itself, a regular file, where a folder is wanted. The remaining cases combine options that
// exclude or require one another, or give a value that cannot be read.
INSTANTIATE_TEST_SUITE_P(
    Cases, ListRefusalTest,
    ::testing::Values(
        RefusalCase{
            "GbkLine", {"--forums", "LIST:gbk.txt", "--pages", "1", "--db", "DB"}, "Line 3 of"},
        RefusalCase{"EmptyList",
                    {"--forums", "LIST:empty.txt", "--pages", "1", "--db", "DB"},
                    "names no forum"},
        RefusalCase{"MissingFile",
                    {"--forums", "LIST:none.txt", "--pages", "1", "--db", "DB"},
                    "Cannot read the list of forums"},
        RefusalCase{"ForumAndForums",
                    {"--forum", "x", "--forums", "LIST:list.txt", "--pages", "1", "--db", "DB"},
                    "not both"},
        RefusalCase{"ForumsWithoutDb", {"--forums", "LIST:list.txt", "--pages", "1"}, "--db DB"},
        RefusalCase{"ForumsWithOutput",
                    {"--forums", "LIST:list.txt", "--pages", "1", "--db", "DB", "--output", "x"},
                    "--output-dir"},
        RefusalCase{"OutputDirAlone",
                    {"--forum", "x", "--pages", "1", "--output-dir", "DIR"},
                    "--forums FILE"},
        RefusalCase{"BadEvery",
                    {"--forums", "LIST:list.txt", "--pages", "1", "--db", "DB", "--every", "7y"},
                    "--every takes a duration"},
        RefusalCase{"OutputDirIsAFile",
                    {"--forums", "LIST:list.txt", "--pages", "1", "--db", "DB", "--output-dir",
                     "LIST:list.txt"},
                    "the output folder"},
        RefusalCase{"NoOutputWithoutDb",
                    {"--forum", "x", "--pages", "1", "--no-output"},
                    "--no-output only records"},
        RefusalCase{"NoOutputWithOutput",
                    {"--forum", "x", "--pages", "1", "--db", "DB", "--no-output", "--output", "x"},
                    "--no-output writes no names"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- the end table and the exit code ---

struct OutcomeCase {
  const char* name;
  // The file's content as written, so a case can include comments, blank lines and repeats. The
  // body also searches it to decide which extra rows to check.
  std::string list;
  int exitCode;
};

class ListOutcomeTest : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(ListOutcomeTest, EveryForumIsTriedAndTheTableSaysHowEachEnded) {
  // Only page 2 of two forums is scripted; nullopt lets the fleet serve its ordinary page. Page 1
  // therefore succeeds everywhere, and the trouble starts in the middle of a crawl.
  ForumFleet fleet(kMembers, 0,
                   [](const std::string& forum, int page) -> std::optional<CannedReply> {
                     if (forum == "blocked" && page == 2)
                       return testing::ActingForum::Block(testing::BlockForm::kForbiddenTitled, 0);
                     if (forum == "failing" && page == 2)
                       return CannedReply{HttpResponse("", "", "500 Internal Server Error")};
                     return std::nullopt;
                   });
  TempDir dir;
  const QString db = QString::fromStdString(dir.Path() + "/crawls.db");
  const QString list = WriteList(dir, "list.txt", GetParam().list);
  // With no retries, the first HTTP 500 settles the page as failed.
  const CliResult result =
      RunFleetCli(fleet, {"--forums", list, "--pages", "3", "--db", db, "--retries", "0"});
  EXPECT_EQ(result.exitCode, GetParam().exitCode) << result.err.toStdString();
  EXPECT_EQ(TableRow(result.err, "forum"),
            (QStringList{"forum", "status", "pages", "names", "joined", "left"}))
      << result.err.toStdString();
  // 60 members at 20 a page make three pages. The dashes stand for joined and left: the database
  // is new, so there is no earlier crawl to compare with.
  EXPECT_EQ(TableRow(result.err, "one"), (QStringList{"one", "complete", "3", "60", "-", "-"}))
      << result.err.toStdString();
  EXPECT_EQ(TableRow(result.err, "two"), (QStringList{"two", "complete", "3", "60", "-", "-"}));
  EXPECT_EQ(CrawlsOf(db, "two").size(), 1u) << "the forums after a bad one are crawled too";
  if (GetParam().list.find("blocked") != std::string::npos) {
    // One page and 20 names: what was read before the block on page 2 still counts in the row.
    EXPECT_EQ(TableRow(result.err, "blocked").mid(0, 4),
              (QStringList{"blocked", "blocked", "1", "20"}));
    EXPECT_TRUE(result.err.contains("velkaro: blocked: blocked at page 2"))
        << result.err.toStdString();
  }
  if (GetParam().list.find("failing") != std::string::npos) {
    EXPECT_EQ(TableRow(result.err, "failing").mid(0, 2), (QStringList{"failing", "failed"}));
    EXPECT_TRUE(result.err.contains("velkaro: failing: page 2: HTTP 500"))
        << result.err.toStdString();
  }
  EXPECT_TRUE(result.out.isEmpty()) << "a list writes no names without --output-dir";
}

// The bad forums stand before "two", so the exit code must survive a later success. When both
// kinds occur, blocked outranks failed.
INSTANTIATE_TEST_SUITE_P(
    Cases, ListOutcomeTest,
    ::testing::Values(
        OutcomeCase{"AllComplete", "one\n\n# a comment\ntwo\none\n", kExitAllPagesFetched},
        OutcomeCase{"OneFailed", "one\nfailing\ntwo\n", kExitSomePageFailed},
        OutcomeCase{"OneBlocked", "one\nblocked\ntwo\n", kExitBlocked},
        OutcomeCase{"BlockedAndFailed", "one\nfailing\nblocked\ntwo\n", kExitBlocked}),
    [](const auto& info) { return std::string(info.param.name); });

// --- --output-dir ---

TEST(ListOutputDirTest, WritesEachForumsFileAsExportWouldAndNeverOutsideTheFolder) {
  ForumFleet fleet(kMembers);
  TempDir dir;
  const QString db = QString::fromStdString(dir.Path() + "/crawls.db");
  // Nested one level down on purpose: an unescaped "../escape" would land in "out", where the
  // second listing below would show it. Neither level exists yet, so the program has to create
  // both.
  const QString out = QString::fromStdString(dir.Path() + "/out/names");
  const QString list = WriteList(dir, "list.txt", "plain\n../escape\n.hidden\na/b\n100%\n");
  const CliResult result = RunFleetCli(fleet, {"--forums", list, "--pages", "3", "--db", db,
                                               "--output-dir", out, "--format", "csv"});
  ASSERT_EQ(result.exitCode, kExitAllPagesFetched) << result.err.toStdString();
  // QDir::Hidden is needed for the check to mean anything: a file written as ".hidden.csv" would
  // otherwise be left out of the listing and go unnoticed.
  EXPECT_EQ(
      QDir(out).entryList(QDir::Files | QDir::Hidden, QDir::Name),
      (QStringList{"%2E.%2Fescape.csv", "%2Ehidden.csv", "100%25.csv", "a%2Fb.csv", "plain.csv"}));
  EXPECT_EQ(QDir(QString::fromStdString(dir.Path() + "/out"))
                .entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
            QStringList{"names"})
      << "nothing written beside the folder";
  const std::pair<const char*, const char*> files[] = {
      {"plain", "plain.csv"}, {"../escape", "%2E.%2Fescape.csv"}, {"a/b", "a%2Fb.csv"}};
  // Compares bytes with what the export command prints from the same database. The forum goes in
  // under its real name, the file is looked up under its escaped one.
  for (const auto& [forum, file] : files) {
    const CliResult exported =
        RunFleetCli(fleet, {"export", "--db", db, "--forum", forum, "--format", "csv"});
    ASSERT_EQ(exported.exitCode, kExitAllPagesFetched) << exported.err.toStdString();
    // Guards the comparison that follows, which two empty results would also satisfy.
    EXPECT_FALSE(exported.out.isEmpty());
    EXPECT_TRUE(ReadFile(out + "/" + file) == exported.out) << forum;
  }
}

// --- --every ---

TEST(ListEveryTest, SkipsAForumCrawledWithinThePeriodAndTakesItUpOnceItsCrawlIsOld) {
  ForumFleet fleet(kMembers);
  TempDir dir;
  const QString db = QString::fromStdString(dir.Path() + "/crawls.db");
  const QString list = WriteList(dir, "list.txt", "old\nnew\n");
  const QStringList command = {"--forums", list, "--pages", "3", "--db", db, "--every", "7d"};
  ASSERT_EQ(RunFleetCli(fleet, command).exitCode, kExitAllPagesFetched);
  // The baseline after the first run; the two runs that follow must not add a request to it.
  const std::size_t asked = fleet.Requests().size();

  const CliResult again = RunFleetCli(fleet, command);
  // Skipping both forums counts as success, with the same exit code as a full crawl.
  EXPECT_EQ(again.exitCode, kExitAllPagesFetched) << again.err.toStdString();
  EXPECT_EQ(fleet.Requests().size(), asked) << "both were crawled within the period";
  // The age reads 1 minute although the first run ended only moments before. "20" is just the
  // start of the next date's year, so the check does not depend on the day it runs.
  EXPECT_TRUE(again.err.contains("velkaro: old: crawled 1 minute ago, next after 20"))
      << again.err.toStdString();
  EXPECT_EQ(TableRow(again.err, "new").mid(0, 2), (QStringList{"new", "recent"}));
  const CliResult alone =
      RunFleetCli(fleet, {"--forum", "new", "--pages", "3", "--db", db, "--every", "1w"});
  EXPECT_EQ(alone.exitCode, kExitAllPagesFetched) << alone.err.toStdString();
  EXPECT_TRUE(alone.err.contains("velkaro: new: crawled 1 minute ago")) << alone.err.toStdString();
  EXPECT_EQ(fleet.Requests().size(), asked) << "--every applies to one forum too";

  // The crawl of "old" ended eight days ago; "new" stays within the period.
  RunSql(db, "UPDATE crawls SET ended = '2020-01-01T00:00:00+00:00' WHERE forum = 'old'");
  // Member numbers move from 1000-1059 to 995-1054: five new at the front, five gone from the end,
  // still 60 in all. It must come after the first crawl and before the next, so that the two
  // differ.
  fleet.ShiftMembers(5);
  const CliResult later = RunFleetCli(fleet, command);
  EXPECT_EQ(later.exitCode, kExitAllPagesFetched) << later.err.toStdString();
  // The log spans all runs of this test: the first 1, 2, 3 is from the first run, the second from
  // the last. "new" has only the first set, since it was skipped each time after.
  EXPECT_EQ(fleet.PagesAsked("old"), (std::vector<int>{1, 2, 3, 1, 2, 3}));
  EXPECT_EQ(fleet.PagesAsked("new"), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(TableRow(later.err, "old"), (QStringList{"old", "complete", "3", "60", "5", "5"}))
      << later.err.toStdString();
  // Two, not three: the run that skipped the forum recorded no crawl, and the older crawl is kept
  // beside the new one.
  EXPECT_EQ(CrawlsOf(db, "old").size(), 2u);
}

// --- Ctrl+C, and who runs a forum right now ---

TEST(ListStopTest, CtrlCStopsTheWholeListWithTheCrawlRecordedStopped) {
  // Atomic because the fleet's server reads it while answering and the test body writes it.
  // Declared before the fleet, it also outlives the callback that refers to it.
  std::atomic<bool> holding{true};
  ForumFleet fleet(kMembers, 0,
                   [&](const std::string& forum, int page) -> std::optional<CannedReply> {
                     if (forum == "second" && page == 2 && holding)
                       return CannedReply{HttpResponse(""), -1};
                     return std::nullopt;
                   });
  TempDir dir;
  const QString db = QString::fromStdString(dir.Path() + "/crawls.db");
  const QString list = WriteList(dir, "list.txt", "first\nsecond\nthird\n");
  // Filled inside the callback but checked after the run, since what it shows exists only while
  // the crawl is under way.
  CliResult listing;
  const CliResult result =
      RunFleetCli(fleet, {"--forums", list, "--pages", "3", "--db", db}, [&](QProcess& process) {
        // Waits until page 2 of "second" has been asked, so the signal arrives in the middle of
        // that crawl. If the wait fails, ASSERT leaves only this lambda: no signal is sent and the
        // listing stays empty.
        ASSERT_TRUE(testing::Eventually([&] { return fleet.PagesAsked("second").size() == 2; },
                                        testing::kCrawlWaitLimit));
        // A second process reads the same database while the first is still writing its crawl.
        // This has to precede the signal, after which the status would no longer be running.
        listing = RunFleetCli(fleet, {"crawls", "--db", db});
        ::kill(static_cast<pid_t>(process.processId()), SIGINT);
      });
  holding = false;
  EXPECT_TRUE(listing.out.contains("second  running")) << listing.out.toStdString();
  EXPECT_TRUE(listing.out.contains(
      QStringLiteral("  on %1 (pid ").arg(QSysInfo::machineHostName()).toUtf8()))
      << listing.out.toStdString();

  EXPECT_EQ(result.exitCode, kExitInterrupted) << result.err.toStdString();
  EXPECT_EQ(TableRow(result.err, "first").mid(0, 2), (QStringList{"first", "complete"}));
  EXPECT_EQ(TableRow(result.err, "second").mid(0, 2), (QStringList{"second", "stopped"}));
  // Three cells, because "not reached" is split in two at its space.
  EXPECT_EQ(TableRow(result.err, "third").mid(0, 3), (QStringList{"third", "not", "reached"}));
  // Fatal, because the next line indexes the first crawl.
  ASSERT_EQ(CrawlsOf(db, "second").size(), 1u);
  EXPECT_EQ(CrawlsOf(db, "second")[0].status, CrawlStatus::kStopped);
  EXPECT_TRUE(CrawlsOf(db, "third").empty());
  // Together with the empty crawl list, this shows that the list ended at the signal rather than
  // moving on to the next forum.
  EXPECT_TRUE(fleet.PagesAsked("third").empty());
}

// --- --no-output ---

TEST(NoOutputTest, RecordsTheCrawlAndWritesNoName) {
  ForumFleet fleet(kMembers);
  TempDir dir;
  const QString db = QString::fromStdString(dir.Path() + "/crawls.db");
  const CliResult result =
      RunFleetCli(fleet, {"--forum", "abc", "--pages", "3", "--db", db, "--no-output"});
  EXPECT_EQ(result.exitCode, kExitAllPagesFetched) << result.err.toStdString();
  EXPECT_TRUE(result.out.isEmpty());
  // Checked before indexing; the recorded status and name count then show that leaving out the
  // output did not cut the crawl itself short.
  ASSERT_EQ(CrawlsOf(db, "abc").size(), 1u);
  EXPECT_EQ(CrawlsOf(db, "abc")[0].status, CrawlStatus::kComplete);
  EXPECT_EQ(CrawlsOf(db, "abc")[0].names, kMembers);
}

}  // namespace
}  // namespace velkaro
