// The command line left to itself for a long crawl, against a forum on
// loopback that acts per page: --on-block wait with its pauses said on
// standard error, Ctrl+C and SIGTERM during a pause, Retry-After, failed
// pages in a row, and the progress line on a terminal (a pseudo-terminal
// of the test's own).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QRegularExpression>
#include <csignal>

#include "cli/command_line.h"
#include "platform/uptime.h"
#include "run/extraction_run.h"
#include "support/acting_forum.h"
#include "support/cli_process.h"
#include "support/expected_names.h"
#include "support/forum_pages.h"
#include "text/qstring_gbk.h"

namespace velkaro {
namespace {

using testing::ActingForum;
using testing::BlockForm;
using testing::CannedReply;
using testing::CliResult;
using testing::HttpResponse;

// The tests count 20 names a page (12 pages, 240 names), so 400 members fill 20 pages, more than a
// run here gets served.
constexpr int kMembers = 400;

// Takes its names from the same member count as the forum's pages, so the output expected after a
// failed page is had by leaving its number out, as in {1, 2, 4}.
QByteArray NamesOf(const std::vector<int>& pages) {
  return testing::ExpectedNamesUtf8(pages, kMembers);
}

// Shortens the wait before a first retry to 100 ms, so that a gap of a second or more in a test
// shows a wait of another kind.
void SetProbeEnvironment(QProcessEnvironment& environment) {
  environment.insert("VELKARO_PROBE_FIRST_RETRY_WAIT_MS", "100");
}

// Puts the forum's host before the options, so a test lists only what it is about. `whileRunning`
// gets the live process, which is how a test sends it a signal; left empty, the run goes
// undisturbed.
CliResult RunCli(const ActingForum& forum, const QStringList& arguments,
                 const std::function<void(QProcess&)>& whileRunning = {}) {
  return testing::RunCliProcess(VELKARO_COMMAND_LINE_PROBE,
                                QStringList{QString::fromStdString(forum.Host())} + arguments,
                                whileRunning, SetProbeEnvironment);
}

// The seconds into the day of every "at HH:MM:SS" of `err`.
std::vector<int> ClockTimesSaid(const QByteArray& err) {
  std::vector<int> seconds;
  static const QRegularExpression at(QStringLiteral("trying again at (\\d\\d):(\\d\\d):(\\d\\d)"));
  for (auto match = at.globalMatch(QString::fromUtf8(err)); match.hasNext();) {
    const QRegularExpressionMatch m = match.next();
    // Seconds since midnight make two times easy to subtract: 01:02:03 gives 3600 + 120 + 3 =
    // 3723.
    seconds.push_back(m.captured(1).toInt() * 3600 + m.captured(2).toInt() * 60 +
                      m.captured(3).toInt());
  }
  return seconds;
}

// Page 3 blocks its first two requests and answers the third, so it is asked three times in a row,
// and page 4 comes only after it. The pauses grow from 1 s to 2 s.
TEST(UnattendedTest, ABlockThatLiftsIsWaitedOutWithEveryNameOnce) {
  // The block page needs the forum's port, which exists only once the forum is built, while the
  // handler is passed to its constructor. The pointer bridges the two and must be set before the
  // run sends its first request.
  ActingForum* self = nullptr;
  ActingForum forum([&self](int page, int times) {
    if (page == 3 && times <= 2) return ActingForum::Block(BlockForm::kRedirectToCaptcha, self->Port());
    return ActingForum::MemberPage(page, kMembers);
  });
  self = &forum;
  const CliResult result =
      RunCli(forum, {"--forum", "abc", "--pages", "4", "--on-block", "wait", "--block-wait", "1"});
  const std::string err = result.err.toStdString();
  EXPECT_EQ(result.exitCode, kExitAllPagesFetched) << err;
  EXPECT_TRUE(result.out == NamesOf(testing::PageRange(1, 4)));
  EXPECT_EQ(forum.PagesAsked(), (std::vector<int>{1, 2, 3, 3, 3, 4}));
  const std::vector<std::int64_t> gaps = forum.GapsBetweenTriesOf(3);
  ASSERT_EQ(gaps.size(), 2u);
  EXPECT_GE(gaps[0], 1000);
  EXPECT_GE(gaps[1], 2000);
  // The last two requests are the third try of page 3 and the first of page 4: the slower pace has
  // to hold after the block has lifted, not just between tries.
  const std::vector<ActingForum::Request> requests = forum.Requests();
  EXPECT_GE(requests.back().atMs - requests[requests.size() - 2].atMs, 1000)
      << "after a block, at least a second between requests";
  // A dot does not match a line feed here, so `(.|\n)*` is what lets the second notice stand some
  // lines below the first.
  EXPECT_TRUE(QRegularExpression(QStringLiteral(
                  "velkaro: page 3 asks for a verification; trying again at "
                  "\\d\\d:\\d\\d:\\d\\d \\(1 of 6\\)\n(.|\n)*\\(2 of 6\\)\n"))
                  .match(QString::fromUtf8(result.err))
                  .hasMatch())
      << err;
  const std::vector<int> times = ClockTimesSaid(result.err);
  ASSERT_EQ(times.size(), 2u);
  // Adding a day before the remainder keeps the difference right across midnight: 23:59:59 and
  // 00:00:01 give (1 - 86399 + 86400) % 86400 = 2.
  const int apart = (times[1] - times[0] + 86400) % 86400;
  EXPECT_GE(apart, 2) << "the second try comes 2 s after the first's, plus the request";
  EXPECT_LE(apart, 4);
  // There were two blocks, yet the change of pace is said once.
  EXPECT_EQ(result.err.count("slow down"), 1) << err;
  EXPECT_TRUE(result.err.contains("from now on 1 s (give or take a quarter)")) << err;
}

// Two block tries come on top of the request that met the block, so page 2 is asked 1 + 2 = 3
// times. Pages 3 to 5 would block as well, so a run that skipped ahead would show up in the pages
// asked.
TEST(UnattendedTest, ABlockThatNeverLiftsEndsWithExitThreeAfterItsTries) {
  ActingForum forum([](int page, int) {
    if (page >= 2) return ActingForum::Block(BlockForm::kOkTitled, 0);
    return ActingForum::MemberPage(page, kMembers);
  });
  const CliResult result = RunCli(forum, {"--forum", "abc", "--pages", "5", "--on-block", "wait",
                                          "--block-wait", "0.2", "--block-tries", "2"});
  EXPECT_EQ(result.exitCode, kExitBlocked) << result.err.toStdString();
  EXPECT_EQ(forum.PagesAsked(), (std::vector<int>{1, 2, 2, 2})) << "nothing past the blocked page";
  EXPECT_TRUE(result.out == NamesOf({1}));
  EXPECT_TRUE(result.err.contains("(2 of 2)\n") && !result.err.contains("(3 of"))
      << result.err.toStdString();
  EXPECT_TRUE(result.err.contains("velkaro: blocked at page 2 of 5;")) << result.err.toStdString();
}

// The parameter is the signal number: the test sends it and expects 128 plus it as the exit code,
// which gives 143 for SIGTERM and 129 for SIGHUP.
class StopDuringPauseTest : public ::testing::TestWithParam<int> {};

TEST_P(StopDuringPauseTest, EndsTheRunAtOnceKeepingTheNames) {
  ActingForum forum([](int page, int) {
    if (page == 3) return ActingForum::Block(BlockForm::kForbiddenTitled, 0);
    return ActingForum::MemberPage(page, kMembers);
  });
  testing::TempDir dir;
  const QString file = QString::fromStdString(dir.Path() + "/names.txt");
  QByteArray err;
  // Lives outside the callback because it is set at the signal and read after the run has ended.
  std::int64_t signalledAt = 0;
  const CliResult result = RunCli(
      forum,
      {"--forum", "abc", "--pages", "5", "--on-block", "wait", "--block-wait", "30", "--output", file},
      [&](QProcess& process) {
        // waitForReadyRead reports on the current read channel, which is standard output unless
        // changed; the notice waited for comes on standard error.
        process.setReadChannel(QProcess::StandardError);
        // Sending the signal only after the notice makes it fall within the pause. The loop also
        // ends when 5 s pass without new output or the process is gone, which the next check tells
        // apart.
        while (!err.contains("trying again at") && process.waitForReadyRead(5000))
          err += process.readAllStandardError();
        // A failed ASSERT returns from this callback alone: no signal is sent, and the checks
        // after the run are still made.
        ASSERT_TRUE(err.contains("trying again at")) << err.toStdString();
        signalledAt = UptimeMs();
        ::kill(static_cast<pid_t>(process.processId()), GetParam());
      });
  // About 100 ms quietly; the pause itself lasts 30 s.
  EXPECT_LT(UptimeMs() - signalledAt, 10000) << "the pause ends at once";
  // What the callback has read is gone from the process's buffer, so both parts are joined before
  // the whole text is checked.
  err += result.err;
  EXPECT_EQ(result.exitCode, 128 + GetParam()) << err.toStdString();  // 130 for Ctrl+C
  EXPECT_TRUE(QByteArray::fromStdString(dir.Read("names.txt")) == NamesOf({1, 2}));
  // Page 3 is asked once: the signal ends the pause without a last try.
  EXPECT_EQ(forum.PagesAsked(), (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(err.contains("velkaro: stopped during page 3 of 5; 40 names; complete through page 2"))
      << err.toStdString();
}

// SIGHUP takes the default branch. Test names may hold only letters, digits and underscores, and
// these words read better than signal numbers.
INSTANTIATE_TEST_SUITE_P(Signals, StopDuringPauseTest, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& info) {
                           switch (info.param) {
                             case SIGINT: return "Interrupt";
                             case SIGTERM: return "Terminate";
                             default: return "HangUp";
                           }
                         });

// Both pages ask for a wait, with different ends: 1 s is waited and page 2 is asked again, while
// 7200 s fails page 3 on its first request. That failure does not stop the run, so page 4 is still
// fetched and the exit code tells of the gap.
TEST(UnattendedTest, RetryAfterIsWaitedAndTooLongAWaitFailsThePage) {
  ActingForum forum([](int page, int times) {
    // Only the first request of page 2 is turned away, so its second try succeeds and its names
    // are in the output.
    if (page == 2 && times == 1)
      return CannedReply{HttpResponse("", "Retry-After: 1\r\n", "429 Too Many Requests")};
    if (page == 3)
      return CannedReply{HttpResponse("", "Retry-After: 7200\r\n", "503 Service Unavailable")};
    return ActingForum::MemberPage(page, kMembers);
  });
  const CliResult result = RunCli(forum, {"--forum", "abc", "--pages", "4"});
  const std::string err = result.err.toStdString();
  EXPECT_EQ(result.exitCode, kExitSomePageFailed) << err;
  EXPECT_EQ(forum.PagesAsked(), (std::vector<int>{1, 2, 2, 3, 4}));
  ASSERT_EQ(forum.GapsBetweenTriesOf(2).size(), 1u);
  EXPECT_GE(forum.GapsBetweenTriesOf(2)[0], 1000) << "the retry's own wait is 100 ms";
  EXPECT_NE(err.find("velkaro: page 2: HTTP 429; try 2 of 3 in 1 s\n"), std::string::npos) << err;
  EXPECT_NE(err.find("velkaro: page 3: HTTP 503, asked to wait 7200 s\n"), std::string::npos) << err;
  EXPECT_TRUE(result.out == NamesOf({1, 2, 4}));
}

// Pages 1 and 2 arrive and pages 3 to 7 fail, which makes the five in a row. With `--retries 0` a
// failed page costs one request, so the pages asked are exactly 1 to 7 out of 100000.
TEST(UnattendedTest, FiveFailedPagesInARowEndTheRunWithExitOne) {
  ActingForum forum([](int page, int) {
    if (page >= 3) return CannedReply{HttpResponse("x"), 0, 0};
    return ActingForum::MemberPage(page, kMembers);
  });
  const CliResult result = RunCli(forum, {"--forum", "abc", "--pages", "100000", "--retries", "0"});
  const std::string err = result.err.toStdString();
  EXPECT_EQ(result.exitCode, kExitSomePageFailed) << err;
  EXPECT_EQ(forum.PagesAsked(), testing::PageRange(1, 7))
      << "five requests that failed, then no more";
  EXPECT_NE(err.find("velkaro: 5 pages failed in a row, the last (page 7) connection reset: "),
            std::string::npos)
      << err;
  // The page to continue from is the first of the failed row, not the one after the last: pages 3
  // to 7 are all still missing.
  EXPECT_NE(err.find("later, continue with --from-page 3 "), std::string::npos) << err;
  EXPECT_NE(err.find("velkaro: stopped at page 7 of 100000 after 5 failed pages in a row; 40 "
                     "names; failed pages: 3-7; complete through page 2\n"),
            std::string::npos)
      << err;
}

// The server fails by request number, not by page: requests 3, 4 and 5 fail, which are the first
// tries of pages 3, 4 and 5. After the pause the run goes back to page 3 as request 6, and
// everything from there on arrives.
TEST(UnattendedTest, WhenWaitingAServerThatComesBackGivesEveryPage) {
  std::atomic<int> requests = 0;
  ActingForum forum([&requests](int page, int) {
    // The count is raised in the first operand, so every request adds exactly one whichever way
    // the condition goes.
    if (++requests >= 3 && requests <= 5) return CannedReply{HttpResponse("x"), 0, 0};
    return ActingForum::MemberPage(page, kMembers);
  });
  const CliResult result =
      RunCli(forum, {"--forum", "abc", "--pages", "6", "--retries", "0", "--on-block", "wait",
                     "--block-wait", "0.5", "--max-failures-in-a-row", "3"});
  const std::string err = result.err.toStdString();
  EXPECT_EQ(result.exitCode, kExitAllPagesFetched) << err;
  EXPECT_TRUE(result.out == NamesOf(testing::PageRange(1, 6)));
  // Nine requests for six pages: the whole failed row is asked again in page order, so the names
  // still come out in order.
  EXPECT_EQ(forum.PagesAsked(), (std::vector<int>{1, 2, 3, 4, 5, 3, 4, 5, 6}));
  EXPECT_NE(err.find("velkaro: 3 pages failed in a row (page 5: connection reset); trying page 3 "
                     "again at "),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("velkaro: 6 pages, 120 names\n"), std::string::npos) << err;
  EXPECT_EQ(err.find("failed pages"), std::string::npos) << "the pages asked again arrived";
}

// `says` is a piece of the message expected on standard error; most cases quote the refused value
// back, which shows that the right option was blamed.
struct BadOptionCase {
  std::string name;
  QStringList arguments;
  std::string says;
};

// GoogleTest finds this by its name and signature and prints the case's name in a failure instead
// of the struct's bytes.
void PrintTo(const BadOptionCase& c, std::ostream* os) {
  *os << c.name;
}

class BadUnattendedOptionTest : public ::testing::TestWithParam<BadOptionCase> {};

// The forum would answer normally and the options before the case's own are valid, so the exit
// code can only come from the case. No request at all may have reached the forum.
TEST_P(BadUnattendedOptionTest, ExitTwoBeforeAnyRequest) {
  ActingForum forum([](int page, int) { return ActingForum::MemberPage(page, kMembers); });
  const CliResult result =
      RunCli(forum, QStringList{"--forum", "abc", "--pages", "3"} + GetParam().arguments);
  EXPECT_EQ(result.exitCode, kExitBadArguments);
  EXPECT_NE(result.err.toStdString().find(GetParam().says), std::string::npos)
      << result.err.toStdString();
  EXPECT_TRUE(forum.Requests().empty());
}

// The values lie at the edges of what is accepted: 86401 is one second more than a day, and 2.5 is
// refused as a count of failures although `--block-wait` takes fractions such as 0.2.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadUnattendedOptionTest,
    ::testing::Values(
        BadOptionCase{"OnBlockOther", {"--on-block", "retry"}, "stop or wait, not 'retry'"},
        BadOptionCase{"BlockWaitZero", {"--block-wait", "0"}, "not '0'"},
        BadOptionCase{"BlockWaitWord", {"--block-wait", "ten"}, "not 'ten'"},
        BadOptionCase{"BlockWaitTooLong", {"--block-wait", "86401"}, "not '86401'"},
        BadOptionCase{"BlockTriesNegative", {"--block-tries", "-1"}, "not '-1'"},
        BadOptionCase{"FailuresDecimal", {"--max-failures-in-a-row", "2.5"}, "not '2.5'"}),
    [](const auto& info) { return info.param.name; });

// What a run of the command line wrote to a terminal, its exit code, and
// what it wrote to standard output (a file, not the terminal).
struct TerminalRun {
  std::string screen;
  // Stays -1 when no child could be started or when it was ended by a signal, so it matches no
  // real exit code.
  int exitCode = -1;
};

// Runs the command line on a terminal; its standard output goes to a file
// unless `namesOnTerminal`.
TerminalRun RunOnTerminal(const ActingForum& forum, const std::vector<std::string>& arguments,
                          bool namesOnTerminal = false) {
  testing::TempDir dir;
  const std::string outPath = dir.Path() + "/out";
  // These strings own the bytes that `args` points into, so the vector must not change once the
  // pointers are taken. execv wants the list closed by a null pointer.
  std::vector<std::string> argv{VELKARO_COMMAND_LINE_PROBE, forum.Host()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  // A fixed size keeps the progress line independent of the window the tests are run from.
  winsize size{};
  size.ws_col = 200;
  size.ws_row = 24;
  int master = -1;
  // The child gets the new terminal as its standard input, output and error, and the parent reads
  // what appears on it through `master`.
  const pid_t child = forkpty(&master, nullptr, nullptr, &size);
  if (child == 0) {
    // Only standard output is led away to the file; standard error stays on the terminal, where
    // the progress line belongs.
    if (!namesOnTerminal) {
      const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(out, STDOUT_FILENO);
    }
    // LC_ALL overrides the other locale variables, so the run does not depend on the caller's
    // locale; the tests look for a dot that is not ASCII.
    setenv("LC_ALL", "C.UTF-8", 1);
    // This child does not pass through SetProbeEnvironment, so the short retry wait is set here
    // again.
    setenv("VELKARO_PROBE_FIRST_RETRY_WAIT_MS", "100", 1);
    execv(args[0], args.data());
    // Reached only when execv fails. _exit leaves without running the exit handlers and flushing
    // the buffers copied from the test process.
    _exit(127);
  }
  TerminalRun run;
  if (child < 0) return run;
  char buffer[4096];
  // Reading comes before waitpid: a child that fills the terminal's buffer would otherwise block
  // while the parent waits for it. On Linux the read fails with EIO once the child's side is
  // closed, which ends the loop just as 0 would.
  for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) run.screen.append(buffer, n);
  close(master);
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  return run;
}

TEST(ProgressLineTest, OnATerminalOneLineShowsThePaceTheTimeLeftAndAPause) {
  constexpr int kPages = 12;
  // The delay of 150 ms gives the pages a pace that can be shown. The last page blocks once, so
  // the pause falls where the line reads 12/12.
  ActingForum forum([](int page, int times) {
    if (page == kPages && times == 1) return ActingForum::Block(BlockForm::kOkTitled, 0);
    CannedReply reply = ActingForum::MemberPage(page, kMembers);
    reply.delayMs = 150;
    return reply;
  });
  const TerminalRun run = RunOnTerminal(
      forum, {"--forum", "abc", "--pages", std::to_string(kPages), "--retries", "0", "--on-block",
              "wait", "--block-wait", "1"});
  const std::string& screen = run.screen;
  EXPECT_EQ(run.exitCode, kExitAllPagesFetched) << screen;
  // The carriage return goes back to the start of the line and `\x1b[K` erases to its end, so a
  // shorter text leaves nothing of a longer one behind.
  EXPECT_NE(screen.find("\rpage 1/12 · 0 names\x1b[K"), std::string::npos) << screen;
  EXPECT_TRUE(QRegularExpression(QStringLiteral("\rpage 1[01]/12 · \\d+ names · \\d+ pages/min · "
                                                "less than a minute left\x1b\\[K"))
                  .match(QString::fromStdString(screen))
                  .hasMatch())
      << screen;
  EXPECT_TRUE(QRegularExpression(QStringLiteral(
                  "\rpage 12/12 · waiting for verification until \\d\\d:\\d\\d:\\d\\d\x1b\\[K"))
                  .match(QString::fromStdString(screen))
                  .hasMatch())
      << screen;
  // The line is cleared before every line of its own and at the end: the
  // summary is the last thing on the screen.
  const std::size_t summary = screen.rfind("\r\x1b[Kvelkaro: 12 pages, 240 names");
  // Searching from the end finds the last summary together with the clearing just before it.
  ASSERT_NE(summary, std::string::npos) << screen;
  // The terminal turns a line feed into `\r\n`. The first carriage return after the summary must
  // be that one; another would mean the line was drawn again.
  EXPECT_EQ(screen.find('\r', summary + 1), screen.find("\r\n", summary + 1)) << screen;
  EXPECT_EQ(screen.find("page ", summary), std::string::npos) << screen;

  const TerminalRun quiet = RunOnTerminal(forum, {"--forum", "abc", "--pages", "2", "--quiet"});
  EXPECT_EQ(quiet.exitCode, kExitAllPagesFetched);
  EXPECT_EQ(quiet.screen.find("page 1/"), std::string::npos) << quiet.screen;
}

// Standard output stays on the terminal here, so names and progress line are written to the same
// screen by two streams.
TEST(ProgressLineTest, NamesOnTheSameTerminalNeverShareALineWithIt) {
  ActingForum forum([](int page, int) {
    CannedReply reply = ActingForum::MemberPage(page, kMembers);
    reply.delayMs = 100;
    return reply;
  });
  const TerminalRun run = RunOnTerminal(forum, {"--forum", "abc", "--pages", "3"}, true);
  EXPECT_EQ(run.exitCode, kExitAllPagesFetched) << run.screen;
  const std::string firstName = "user_1";  // on page 1
  ASSERT_NE(run.screen.find(firstName), std::string::npos) << run.screen;
  // Every stretch of the screen between line starts holds names or a
  // notice, never both.
  std::size_t start = 0;
  // Cuts the screen at both `\r` and `\n`, since the progress line is redrawn after a carriage
  // return alone. Without a further cut, `end` is npos and the stretch runs to the end of the
  // screen.
  while (start < run.screen.size()) {
    const std::size_t end = run.screen.find_first_of("\r\n", start);
    const std::string stretch =
        run.screen.substr(start, end == std::string::npos ? end : end - start);
    EXPECT_FALSE(stretch.find(firstName) != std::string::npos &&
                 stretch.find("page ") != std::string::npos)
        << stretch;
    EXPECT_EQ(stretch.find("names" + firstName), std::string::npos) << stretch;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  // The text before the summary ends in two spaces without a line end of its own being certain;
  // one must stand between them, or the summary would continue that line.
  EXPECT_NE(run.screen.find("  \r\nvelkaro: 3 pages, 60 names"), std::string::npos) << run.screen;
}

// Through QProcess standard error is a pipe, and redrawing with carriage returns would only fill
// it with fragments.
TEST(ProgressLineTest, NoneWhenStandardErrorIsNotATerminal) {
  ActingForum forum([](int page, int) { return ActingForum::MemberPage(page, kMembers); });
  const CliResult result = RunCli(forum, {"--forum", "abc", "--pages", "3"});
  EXPECT_EQ(result.exitCode, kExitAllPagesFetched);
  EXPECT_FALSE(result.err.contains('\r') || result.err.contains("page 1/")) << result.err.toStdString();
}

}  // namespace
}  // namespace velkaro
