// The demo's forum (make_forum's pages served by scripts/demo-forum.py, as
// demo.sh runs them) read by the command line: it must act like the real
// forum, or what a newcomer tries offline shows nothing of what the tool
// does online. A page count, ranks that run on, rows that fill every field,
// page 1 again past the last page, and the forum names that ask for a block,
// failing requests or slow pages.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <chrono>
#include <thread>

#include "cli/command_line.h"
#include "run/extraction_run.h"
#include "run/name_decoration.h"
#include "support/cli_process.h"
#include "support/forum_pages.h"
#include "support/servers.h"
#include "text/qstring_gbk.h"

namespace velkaro {
namespace {

using testing::CliResult;

// The tests below write the page numbers 5 and 6 out as literals, so a change here means changing
// them too.
constexpr int kMembers = 100;  // five pages
// Handed to the server and also used to time the wait in the blocked test, so the two stay in
// step.
constexpr int kBlockSeconds = 2;
constexpr int kSlowSeconds = 3;
constexpr int kFlakyEvery = 3;

// One server and one directory of pages serve all tests of a suite. The server keeps state per
// forum name, so tests that count requests or trigger a block use names of their own.
class DemoForumTest : public ::testing::Test {
 protected:
  // gtest calls this once per suite, and the flaky suite inherits it, so that suite gets a fresh
  // server and directory instead of sharing these.
  static void SetUpTestSuite() {
    dir = new testing::TempDir;
    QProcess make;
    make.start(VELKARO_MAKE_FORUM, {QString::fromStdString(dir->Path() + "/pages"),
                                    QString::number(kMembers)});
    // The exit code means something only once the process has finished, so the wait is tested
    // first.
    ASSERT_TRUE(make.waitForFinished(testing::kCliProcessLimitMs) && make.exitCode() == 0);
    // The callback builds the command line for a candidate port, and the port in use is left in
    // `port` for Run. release() hands the process to the static pointer, which TearDownTestSuite
    // deletes.
    server = testing::StartListeningServer(
                 [](int candidate) {
                   return std::vector<std::string>{
                       "python3", VELKARO_DEMO_FORUM, "--pages", dir->Path() + "/pages",
                       "--port", std::to_string(candidate), "--log", dir->Path() + "/log",
                       "--block-seconds", std::to_string(kBlockSeconds), "--open-seconds", "600",
                       "--slow-seconds", std::to_string(kSlowSeconds), "--flaky-every",
                       std::to_string(kFlakyEvery)};
                 },
                 port)
                 .release();
    ASSERT_NE(server, nullptr) << "the demo forum did not start";
  }
  static void TearDownTestSuite() {
    // The server goes first, since it reads its pages from the directory and writes its log there.
    delete server;
    delete dir;
  }

  // Runs the command line against the demo forum.
  static CliResult Run(const QStringList& arguments,
                       const std::function<void(QProcessEnvironment&)>& adjust = {}) {
    // The server's address goes before the caller's arguments, so each test passes only ordinary
    // command line options.
    return testing::RunCliProcess(VELKARO_COMMAND_LINE_PROBE,
                                  QStringList{"127.0.0.1:" + QString::number(port)} + arguments,
                                  {}, adjust);
  }

  // The text format's output for the members of pages `first`..`last`.
  static QByteArray NamesOfPages(int first, int last) {
    Text names;
    // Pages count from 1 and members from 0. With 20 members a page, pages 3 to 5 are members 40
    // to 99.
    for (int i = (first - 1) * forum::kMembersPerPage; i < last * forum::kMembersPerPage; ++i)
      names += DecoratedName(forum::DemoMember(i).name, false, false);
    // The names are joined as GBK and converted once at the end, to match the UTF-8 on stdout.
    return GbkToQString(names).toUtf8();
  }

  static testing::TempDir* dir;
  static testing::ChildProcess* server;
  static int port;
};
testing::TempDir* DemoForumTest::dir = nullptr;
testing::ChildProcess* DemoForumTest::server = nullptr;
int DemoForumTest::port = 0;

TEST_F(DemoForumTest, AllPagesGiveEveryMembersRowWithRanksRunningOnAcrossPages) {
  const CliResult result = Run({"--forum", "demo", "--pages", "all", "--format", "json"});
  ASSERT_EQ(result.exitCode, kExitAllPagesFetched) << result.err.toStdString();
  const QJsonArray members = QJsonDocument::fromJson(result.out).array();
  // Fatal, because the loop below indexes the array up to kMembers.
  ASSERT_EQ(members.size(), kMembers) << "the pager's count is the forum's five pages";
  bool sawVip = false, sawPlain = false;
  for (int i = 0; i < kMembers; ++i) {
    const QJsonObject m = members[i].toObject();
    const forum::MemberRow row = forum::DemoMember(i);
    const QString name = GbkToQString(forum::DemoMemberName(i));
    SCOPED_TRACE("member " + std::to_string(i));
    EXPECT_EQ(m["page"].toInt(), i / forum::kMembersPerPage + 1);
    // Ranks do not start again on each page: member 20, the first on page 2, has rank 21.
    EXPECT_EQ(m["rank"].toInt(), i + 1);
    EXPECT_EQ(m["name"].toString(), name) << "character references decoded";
    EXPECT_EQ(m["user_name"].toString(), name);
    EXPECT_EQ(m["level"].toInt(), row.level);
    EXPECT_EQ(m["experience"].toInteger(), row.experience);
    EXPECT_EQ(m["vip"].toBool(), row.vip);
    (row.vip ? sawVip : sawPlain) = true;
  }
  // Without a member of each kind, the vip comparison above could pass on a field that never
  // changes.
  EXPECT_TRUE(sawVip && sawPlain);
  EXPECT_TRUE(result.out.contains("\"=SUM(A1)+3\"") && result.out.contains("Tom&Jerry2"))
      << "names that need each format's care";
}

TEST_F(DemoForumTest, PastItsLastPageItServesPageOneAgain) {
  const CliResult result = Run({"--forum", "demo", "--pages", "9", "--stop-at-repeat"});
  EXPECT_EQ(result.exitCode, kExitAllPagesFetched) << result.err.toStdString();
  // Page 6 is written before the run stops, so page 1's names appear twice. Pages 7 to 9 add
  // nothing.
  EXPECT_EQ(result.out, NamesOfPages(1, 5) + NamesOfPages(1, 1));
  EXPECT_TRUE(result.err.startsWith("velkaro: page 6 lists the same names as page 1\n"))
      << result.err.toStdString();
}

TEST_F(DemoForumTest, BlockedGivesAVerificationPageFromPageThreeUntilItLifts) {
  const CliResult first = Run({"--forum", "blocked", "--pages", "5"});
  // Taken after the run has ended, so it is no earlier than the start of the block, and a wait
  // counted from here cannot end too soon.
  const auto blockedAt = std::chrono::steady_clock::now();
  EXPECT_EQ(first.exitCode, kExitBlocked) << first.err.toStdString();
  EXPECT_EQ(first.out, NamesOfPages(1, 2));
  // Starts straight at page 3, the first blocked one, and has to reach it within kBlockSeconds of
  // the block's start.
  const CliResult again = Run({"--forum", "blocked", "--pages", "5", "--from-page", "3"});
  EXPECT_EQ(again.exitCode, kExitBlocked) << "the block lasts" << again.err.toStdString();
  // Another name holding the word keeps a state of its own.
  EXPECT_EQ(Run({"--forum", "blocked-too", "--pages", "2"}).exitCode, kExitAllPagesFetched);
  // An absolute time lets the two runs in between count towards the wait. The extra 300 ms keeps
  // the next run clear of the moment the block lifts.
  std::this_thread::sleep_until(blockedAt + std::chrono::seconds(kBlockSeconds) +
                                std::chrono::milliseconds(300));
  const CliResult lifted = Run({"--forum", "blocked", "--pages", "5", "--from-page", "3"});
  EXPECT_EQ(lifted.exitCode, kExitAllPagesFetched) << lifted.err.toStdString();
  EXPECT_EQ(lifted.out, NamesOfPages(3, 5));
}

struct FlakyCase {
  std::string name;
  QString forum;  // each case a forum of its own: the requests are counted per forum
  QString retries;
  int exitCode;
  // Pages expected to be reported as failed. When empty, the test also demands the complete
  // output.
  std::vector<std::string> failedPages;
};

void PrintTo(const FlakyCase& c, std::ostream* os) {
  *os << c.name;
}

// DemoForumTest already derives from ::testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class DemoFlakyForumTest : public DemoForumTest, public ::testing::WithParamInterface<FlakyCase> {};

TEST_P(DemoFlakyForumTest, EveryThirdRequestFails) {
  const FlakyCase& c = GetParam();
  // The first retry's wait is cut to 10 ms so that the retrying case stays quick.
  const CliResult result =
      Run({"--forum", c.forum, "--pages", "5", "--retries", c.retries},
          [](QProcessEnvironment& e) { e.insert("VELKARO_PROBE_FIRST_RETRY_WAIT_MS", "10"); });
  EXPECT_EQ(result.exitCode, c.exitCode) << result.err.toStdString();
  for (const std::string& page : c.failedPages) {
    EXPECT_TRUE(result.err.contains(QByteArray::fromStdString("page " + page + ": HTTP 500")))
        << result.err.toStdString();
  }
  if (c.failedPages.empty()) {
    EXPECT_EQ(result.out, NamesOfPages(1, 5));
  }
}

// With pages asked in order and no retries, request 3 is page 3 and fails, while 4 and 5 succeed.
// With one retry, request 3 fails and 4 mends page 3; page 5 is then request 6, which fails, and 7
// mends it. So the retry is needed twice.
INSTANTIATE_TEST_SUITE_P(
    Cases, DemoFlakyForumTest,
    ::testing::Values(FlakyCase{"WithoutRetries", "flaky-once", "0", kExitSomePageFailed, {"3"}},
                      FlakyCase{"RetriesMendIt", "flaky-twice", "1", kExitAllPagesFetched, {}}),
    [](const auto& info) { return info.param.name; });

// The limit set here has to stay below kSlowSeconds, or the page would arrive in time. No retries
// keeps the test to one timed-out request.
TEST_F(DemoForumTest, SlowPagesOutlastAShorterPageTimeLimit) {
  const CliResult result =
      Run({"--forum", "slow", "--pages", "1", "--retries", "0"},
          [](QProcessEnvironment& e) { e.insert("VELKARO_PROBE_PAGE_TIMEOUT", "1"); });
  EXPECT_EQ(result.exitCode, kExitSomePageFailed);
  EXPECT_TRUE(result.err.contains("page 1: timed out")) << result.err.toStdString();
}

}  // namespace
}  // namespace velkaro
