// The command line run as a process against servers on loopback: exact
// output in both encodings and all four option combinations, the same
// names as the generator, failed pages, bad arguments, Ctrl+C and SIGTERM,
// an output file that cannot be written, and no display at all.
#include "cli/command_line.h"
#include "run/name_decoration.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>

#include <QDir>
#include <QProcess>
#include <QTest>

#include "text/qstring_gbk.h"
#include "platform/uptime.h"
#include "platform/worker.h"
#include "run/extraction_run.h"
#include "support/forum_pages.h"
#include "support/cli_process.h"
#include "support/page_faults.h"
#include "support/servers.h"
#include "support/special_files.h"

namespace velkaro {
namespace {

using testing::CannedReply;
using testing::CaptureServer;
using testing::HttpResponse;

constexpr int kMembers = 100;  // five full pages; page 6 lists nobody

using testing::CliResult;
// The limit for processes started straight through QProcess in this file, taken from the shared
// helper's own limit.
constexpr int kProcessLimitMs = testing::kCliProcessLimitMs;

// Runs the command line (the program's own, pointed at `host`) to its end.
CliResult RunCli(const std::string& host, const QStringList& arguments,
                 const std::function<void(QProcess&)>& whileRunning = {},
                 const std::function<void(QProcessEnvironment&)>& adjustEnvironment = {},
                 const std::function<void()>& inChild = {}) {
  // The host goes first because the probe takes its first argument as the forum's address and
  // hands the rest to the command line. With {"--forum", "abc"} the child is started as PROBE HOST
  // --forum abc, and the command line sees only --forum abc.
  return testing::RunCliProcess(VELKARO_COMMAND_LINE_PROBE,
                                QStringList{QString::fromStdString(host)} + arguments, whileRunning,
                                adjustEnvironment, inChild);
}

// The names a run should write, as GBK text, page after page in the order given. A page may be
// listed more than once: {1, 2, 3, 4, 5, 1, 1} is what a forum repeating its first page gives, 7
// times 20 names. The two flags must match the --line-break and --at given to the run, since each
// name is decorated before it is joined on.
Text Expected(const std::vector<int>& pages, bool lineBreak = false, bool atSign = false) {
  Text out;
  for (int page : pages)
    for (const Text& name : forum::NamesOnPage(page, kMembers))
      out += DecoratedName(name, lineBreak, atSign);
  return out;
}

// What a run without --encoding writes. Expected() builds GBK, so its result has to pass through
// here before it is compared with the output.
QByteArray AsUtf8(const Text& gbk) {
  return GbkToQString(gbk).toUtf8();
}

// The same bytes with no conversion, for runs with --encoding gbk. The size is passed along, so
// the length does not depend on a terminator.
QByteArray AsBytes(const Text& gbk) {
  return QByteArray(gbk.data(), static_cast<qsizetype>(gbk.size()));
}

// The page number is read from the request itself, so one handler serves the whole forum of
// kMembers names, and a test can wrap or break this body for a single page.
std::string ForumBody(const std::string& request) {
  return forum::MemberPage(forum::NamesOnPage(forum::PageOfRequest(request), kMembers), false, 0);
}

// The healthy reply. It is given to CaptureServer as the whole handler where no page should go
// wrong, and called by the lambdas below for the pages they leave alone.
CannedReply ForumReply(const std::string& request) {
  return CannedReply{HttpResponse(ForumBody(request))};
}

// One nginx serves all the tests of a suite, so tests must not change the files it serves.
// Fixtures derived from this one are suites of their own, and googletest runs the set-up and
// tear-down again for each, which gives each a fresh server.
class CommandLineTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // nginx picks the file by the request's pn argument: pn=3 is answered with /forum/3.html, and
    // a number without a file with 404.
    nginx = new testing::NginxServer(
        "    location = /f/like/furank { try_files /forum/$arg_pn.html =404; }\n");
    nginx->Dir().Write("www/forum/.keep", "");
    forum::WriteForum(nginx->Root() + "/forum", kMembers);
  }
  static void TearDownTestSuite() { delete nginx; }
  // The port is known only once the server runs, so this may be called only between the suite's
  // set-up and tear-down.
  static std::string Host() { return "127.0.0.1:" + std::to_string(nginx->Port()); }
  static testing::NginxServer* nginx;
};
testing::NginxServer* CommandLineTest::nginx = nullptr;

// One combination of the three output options. The cases below fill the fields by position, so the
// order gbk, lineBreak, atSign must not change without changing them too.
struct OutputCase {
  std::string name;
  bool gbk, lineBreak, atSign;
};

// googletest finds this by the argument's type and uses it to show the parameter. Without it a
// failing case would be shown as the raw bytes of the struct.
void PrintTo(const OutputCase& c, std::ostream* os) {
  *os << c.name;
}

// Takes the parameter through WithParamInterface and not TestWithParam, because the latter would
// bring in ::testing::Test a second time beside the one from CommandLineTest.
class CommandLineOutputTest : public CommandLineTest,
                              public ::testing::WithParamInterface<OutputCase> {};

TEST_P(CommandLineOutputTest, ThreePagesExactlyAsTheWindowDecoratesThem) {
  const OutputCase& c = GetParam();
  QStringList arguments{"--forum", "abc", "--pages", "3"};
  // Without --encoding the output must be UTF-8, so the UTF-8 cases leave the option out and check
  // the default as well.
  if (c.gbk)
    arguments << "--encoding"
              << "gbk";
  if (c.lineBreak) arguments << "--line-break";
  if (c.atSign) arguments << "--at";
  const CliResult result = RunCli(Host(), arguments);
  EXPECT_EQ(result.exitCode, kExitAllPagesFetched) << result.err.toStdString();
  const Text expected = Expected({1, 2, 3}, c.lineBreak, c.atSign);
  // Compared inside EXPECT_TRUE, so a failure prints the short message and not both lists of
  // names.
  EXPECT_TRUE(result.out == (c.gbk ? AsBytes(expected) : AsUtf8(expected)))
      << "the names differ from the generator's list";
  // The whole of standard error is compared, so a single progress line would fail the test. The
  // count is 3 pages of 20 names.
  EXPECT_EQ(result.err.toStdString(), "velkaro: 3 pages, 60 names\n")
      << "standard error is no terminal: no progress lines";
}

// The three flags give 2 x 2 x 2 = 8 cases, all listed. The last argument makes each case's name
// part of the test's name, so names must be unique and hold no spaces or dashes.
INSTANTIATE_TEST_SUITE_P(EncodingsAndOptions, CommandLineOutputTest,
                         ::testing::Values(OutputCase{"Utf8Plain", false, false, false},
                                           OutputCase{"Utf8LineBreak", false, true, false},
                                           OutputCase{"Utf8AtSign", false, false, true},
                                           OutputCase{"Utf8Both", false, true, true},
                                           OutputCase{"GbkPlain", true, false, false},
                                           OutputCase{"GbkLineBreak", true, true, false},
                                           OutputCase{"GbkAtSign", true, false, true},
                                           OutputCase{"GbkBoth", true, true, true}),
                         [](const auto& info) { return info.param.name; });

TEST_F(CommandLineTest, RunsWithoutAnyDisplay) {
  const CliResult result =
      RunCli(Host(), {"--forum", "abc", "--pages", "1"}, {}, [&](QProcessEnvironment& environment) {
        // Both variables have to go: with either left, a graphical program could still find the
        // display of the machine running the test.
        environment.remove("DISPLAY");
        environment.remove("WAYLAND_DISPLAY");
        // A GUI application would try to connect to X here and abort.
        environment.insert("QT_QPA_PLATFORM", "xcb");
      });
  EXPECT_EQ(result.exitCode, kExitAllPagesFetched) << result.err.toStdString();
  EXPECT_TRUE(result.out == AsUtf8(Expected({1})));
}

// Starts the installed program's own binary and not the probe, since these options need no forum
// host.
TEST(CommandLineProgramTest, HelpAndVersionNeedNoDisplay) {
  for (const char* option : {"--help", "--help-all", "--version"}) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("DISPLAY");
    // Names the X11 platform plugin while DISPLAY is unset, so the options have to be answered
    // before any graphical application object is made.
    environment.insert("QT_QPA_PLATFORM", "xcb");
    process.setProcessEnvironment(environment);
    process.start(VELKARO_PROGRAM, {option});
    // False when the program could not be started as well as when it ran over the limit. The exit
    // code means nothing in either case, hence ASSERT.
    ASSERT_TRUE(process.waitForFinished(kProcessLimitMs));
    EXPECT_EQ(process.exitCode(), 0) << option;
    const QByteArray out = process.readAllStandardOutput();
    // The two help texts are searched only for two option lines, so other wording may change
    // freely. The version line must match to the byte.
    if (std::string(option) != "--version") {
      EXPECT_TRUE(out.contains("--forum <NAME>") && out.contains("--encoding <utf-8|gbk>"))
          << out.toStdString();
    } else {
      EXPECT_EQ(out.toStdString(), "velkaro " VELKARO_VERSION "\n");
    }
  }
}

// A forum that serves page 1 again for any page past its last (page 5), as
// member lists do.
class RepeatingForumTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    nginx = new testing::NginxServer(
        "    location = /f/like/furank { try_files /forum/$arg_pn.html /forum/1.html; }\n");
    nginx->Dir().Write("www/forum/.keep", "");
    forum::WriteForum(nginx->Root() + "/forum", kMembers, 0);
    // The generated forum has a page 6 that lists nobody. Left in place it would be served as an
    // empty page, and the first repeat would come at page 7 and not at page 6.
    std::remove((nginx->Root() + "/forum/6.html").c_str());
  }
  static void TearDownTestSuite() { delete nginx; }
  static std::string Host() { return "127.0.0.1:" + std::to_string(nginx->Port()); }
  // The page numbers nginx was asked for, oldest first. It takes all that follows "&pn=" in a log
  // line, so it relies on each line holding that argument with the number at its very end.
  static std::vector<std::string> PagesAsked() {
    std::vector<std::string> pages;
    for (const std::string& line : nginx->AccessLog())
      pages.push_back(line.substr(line.find("&pn=") + 4));
    return pages;
  }
  static testing::NginxServer* nginx;
};
testing::NginxServer* RepeatingForumTest::nginx = nullptr;

// Pages 6 and 7 are both compared with page 1, the first to show those names, and not page 7 with
// page 6. A repeat is only a notice: the exit code stays that of a full run and the names are
// written again, 7 x 20 = 140.
TEST_F(RepeatingForumTest, RepeatedPagesAreNamedOnStandardErrorAndStillWritten) {
  const CliResult result = RunCli(Host(), {"--forum", "abc", "--pages", "7"});
  EXPECT_EQ(result.exitCode, kExitAllPagesFetched) << result.err.toStdString();
  EXPECT_TRUE(result.out == AsUtf8(Expected({1, 2, 3, 4, 5, 1, 1})));
  EXPECT_TRUE(result.err.contains("velkaro: page 6 lists the same names as page 1\n") &&
              result.err.contains("velkaro: page 7 lists the same names as page 1\n") &&
              result.err.endsWith("velkaro: 7 pages, 140 names\n"))
      << result.err.toStdString();
  // Page 5 is the last page with names of its own, so it guards against a notice that comes one
  // page early.
  EXPECT_FALSE(result.err.contains("page 5 lists")) << result.err.toStdString();
}

TEST_F(RepeatingForumTest, StopAtRepeatEndsAtTheFirstRepeatWithExitZero) {
  // The server and its log are shared by the suite, so the log may already hold another test's
  // requests. Remembering its length lets the check below look only at what this run asked for.
  const std::size_t before = nginx->AccessLog().size();
  const CliResult result = RunCli(Host(), {"--forum", "abc", "--pages", "9", "--stop-at-repeat"});
  EXPECT_EQ(result.exitCode, kExitAllPagesFetched) << result.err.toStdString();
  // The page that showed the repeat is still written before the run stops, which makes 6 x 20 =
  // 120 names.
  EXPECT_TRUE(result.out == AsUtf8(Expected({1, 2, 3, 4, 5, 1})));
  EXPECT_TRUE(
      result.err.endsWith("velkaro: page 6 lists the same names as page 1\n"
                          "velkaro: stopped at page 6 of 9, the same as page 1 "
                          "(--stop-at-repeat); 120 names\n"))
      << result.err.toStdString();
  const std::vector<std::string> pages = PagesAsked();
  // Pages 7 to 9 were asked for in the arguments but must never reach the server: the stop has to
  // come before the next request is sent, not just before the next page is written.
  EXPECT_EQ(std::vector<std::string>(pages.begin() + static_cast<long>(before), pages.end()),
            (std::vector<std::string>{"1", "2", "3", "4", "5", "6"}));
}

// A page lost in the middle does not end the run. The page count includes the failed one while the
// names do not: 4 pages, 3 x 20 = 60 names. "Complete through page 1" marks the end of the
// unbroken stretch from the start, although pages 3 and 4 came.
TEST(CommandLineFailureTest, FailedPageGivesExitOneNamesItAndKeepsTheOthers) {
  CaptureServer server([](const std::string& request) {
    if (forum::PageOfRequest(request) == 2)
      return CannedReply{ForumReply(request).bytes, 0, 0};  // reset
    return ForumReply(request);
  });
  const CliResult result =
      RunCli("127.0.0.1:" + std::to_string(server.Port()),
             {"--forum", "abc", "--pages", "4", "--retries", "0"});
  EXPECT_EQ(result.exitCode, kExitSomePageFailed);
  EXPECT_TRUE(result.out == AsUtf8(Expected({1, 3, 4})));
  EXPECT_TRUE(result.err.endsWith(
      "velkaro: 4 pages, 60 names; failed pages: 2; complete through page 1\n"))
      << result.err.toStdString();
}

// One way for page 2 to go wrong, with the reason the program must give for it after "velkaro:
// page 2: ".
struct CliFaultCase {
  std::string name;
  testing::PageFault fault;
  std::string says;
};

void PrintTo(const CliFaultCase& c, std::ostream* os) {
  *os << c.name;
}

class CommandLineFaultTest : public ::testing::TestWithParam<CliFaultCase> {};

// With --retries 0 each fault is met once, so the test does not sit through the waits before
// retries.
TEST_P(CommandLineFaultTest, ExitOneNamingThePageAndWhyKeepingTheOthers) {
  const CliFaultCase& c = GetParam();
  CaptureServer server([&c](const std::string& request) {
    if (forum::PageOfRequest(request) == 2) return FaultyReply(c.fault, ForumBody(request));
    return ForumReply(request);
  });
  // A refused connection cannot be played by a server that listens, so this case uses a port
  // nobody listens on and leaves `server` idle. Every page then fails, not page 2 alone.
  const std::string host = c.fault == testing::PageFault::kRefused
                               ? "127.0.0.1:" + std::to_string(testing::FreePort())
                               : "127.0.0.1:" + std::to_string(server.Port());
  const CliResult result = RunCli(
      host, {"--forum", "abc", "--pages", "3", "--retries", "0"}, {},
      [](QProcessEnvironment& environment) {
        // The probe reads these two variables and lowers its limits, so that the timed-out and
        // over-cap cases end quickly. They are set for all the cases, so both limits must still
        // let an ordinary page through, or pages 1 and 3 would fail too.
        environment.insert("VELKARO_PROBE_PAGE_TIMEOUT",
                           QString::number(testing::kTestPageTimeoutSeconds));
        environment.insert("VELKARO_PROBE_BODY_CAP", QString::number(testing::kTestBodyCap));
      });
  EXPECT_EQ(result.exitCode, kExitSomePageFailed);
  // The line is matched with its line end, so a reason with more words after it does not pass.
  EXPECT_TRUE(result.err.contains(QByteArray::fromStdString("velkaro: page 2: " + c.says + "\n")))
      << result.err.toStdString();
  // Left out for the refused case, where pages 1 and 3 are refused as well and there are no names
  // to compare.
  if (c.fault != testing::PageFault::kRefused) {
    EXPECT_TRUE(result.out == AsUtf8(Expected({1, 3}))) << "none of page 2's names";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, CommandLineFaultTest,
    ::testing::Values(
        CliFaultCase{"Refused", testing::PageFault::kRefused, "connection refused"},
        CliFaultCase{"NotFound", testing::PageFault::kNotFound, "HTTP 404"},
        CliFaultCase{"ServerError", testing::PageFault::kServerError, "HTTP 500"},
        CliFaultCase{"CutShort", testing::PageFault::kCutShort, "cut short"},
        CliFaultCase{"OverCap", testing::PageFault::kOverCap, "page too large"},
        CliFaultCase{"TimedOut", testing::PageFault::kTimedOut, "timed out"}),
    [](const auto& info) { return info.param.name; });

// Arguments that must be turned down before the run starts. Two suites share it: for
// BadArgumentsTest `says` is a part of the message, for UnwritableOutputTest it is the whole
// sentence, in which DIR stands for the test's folder.
struct BadArgumentsCase {
  std::string name;
  QStringList arguments;
  std::string says;  // part of the one sentence
};

void PrintTo(const BadArgumentsCase& c, std::ostream* os) {
  *os << c.name;
}

class BadArgumentsTest : public ::testing::TestWithParam<BadArgumentsCase> {};

// The server is healthy and would answer, so an empty request list shows that the arguments were
// checked before any connection was used.
TEST_P(BadArgumentsTest, ExitTwoWithOneSentenceAndTheUsageBeforeAnyRequest) {
  CaptureServer server(ForumReply);
  testing::TempDir dir;
  dir.Write("file", "");
  QStringList arguments = GetParam().arguments;
  arguments.replaceInStrings("DIR", QString::fromStdString(dir.Path()));
  const CliResult result = RunCli("127.0.0.1:" + std::to_string(server.Port()), arguments);
  EXPECT_EQ(result.exitCode, kExitBadArguments);
  const std::string err = result.err.toStdString();
  // rfind from position 0 can match only at the start, so this checks that the message begins with
  // the program's name.
  EXPECT_EQ(err.rfind("velkaro: ", 0), 0u) << err;
  EXPECT_NE(err.find(GetParam().says), std::string::npos) << err;
  EXPECT_NE(err.find("\n\nUsage: "), std::string::npos) << err;
  EXPECT_TRUE(result.out.isEmpty());
  EXPECT_EQ(server.Requests().size(), 0u);
  // The folder must hold just the file put there above, so a refused run has created nothing in
  // it.
  EXPECT_EQ(
      QDir(QString::fromStdString(dir.Path())).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
      QStringList{"file"});
}

// The cases cover missing, empty, malformed, repeated and unknown arguments. 2147483648 is one
// more than the largest 32-bit signed int, so it checks that the page count is refused and not
// wrapped to a negative number.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadArgumentsTest,
    ::testing::Values(
        BadArgumentsCase{"NoForum", {"--pages", "3"}, "forum name is missing"},
        BadArgumentsCase{"NoPages", {"--forum", "abc"}, "page count is missing"},
        BadArgumentsCase{"ZeroPages", {"--forum", "abc", "--pages", "0"}, "not '0'"},
        BadArgumentsCase{"NegativePages", {"--forum", "abc", "--pages", "-2"}, "not '-2'"},
        BadArgumentsCase{"PagesNotANumber", {"--forum", "abc", "--pages", "3x"}, "not '3x'"},
        BadArgumentsCase{"PagesTooMany", {"--forum", "abc", "--pages", "2147483648"}, "2147483648"},
        BadArgumentsCase{"UnknownOption", {"--forum", "abc", "--pages", "1", "--bogus"}, "bogus"},
        BadArgumentsCase{"StrayArgument", {"--forum", "abc", "--pages", "1", "more"}, "'more'"},
        BadArgumentsCase{"NameGbkCannotHold",
                         {"--forum", QString::fromUtf8("\xF0\x9F\x98\x80"), "--pages", "1"},
                         "GBK cannot hold"},
        BadArgumentsCase{"UnknownEncoding",
                         {"--forum", "abc", "--pages", "1", "--encoding", "latin1"},
                         "'latin1'"},
        BadArgumentsCase{"EmptyForum", {"--forum", "", "--pages", "1"}, "forum name is empty"},
        BadArgumentsCase{"PagesTwice",
                         {"--forum", "abc", "--pages", "1", "--pages", "2"},
                         "--pages is given more than once"},
        BadArgumentsCase{"FlagTwice",
                         {"--forum", "abc", "--at", "--pages", "1", "--at"},
                         "--at is given more than once"}),
    [](const auto& info) { return info.param.name; });

// An output that cannot be written: exit 2 before any request, with one
// sentence naming the file and the reason, and no usage.
class UnwritableOutputTest : public ::testing::TestWithParam<BadArgumentsCase> {};

// The output is tried before the forum is asked, so that no pages are fetched whose names would
// have nowhere to go.
TEST_P(UnwritableOutputTest, ExitTwoWithOneSentenceBeforeAnyRequest) {
  CaptureServer server(ForumReply);
  testing::TempDir dir;
  dir.Write("file", "");
  std::filesystem::create_directory(dir.Path() + "/folder");
  QStringList arguments = GetParam().arguments;
  arguments.replaceInStrings("DIR", QString::fromStdString(dir.Path()));
  const CliResult result = RunCli("127.0.0.1:" + std::to_string(server.Port()), arguments);
  EXPECT_EQ(result.exitCode, kExitBadArguments);
  std::string says = GetParam().says;
  // Puts the real folder into the expected sentence. Only the first DIR is replaced, so a case may
  // name the folder once at most; the empty-name case does not name it at all.
  if (const std::size_t at = says.find("DIR"); at != std::string::npos)
    says.replace(at, 3, dir.Path());
  // Equality over the whole of standard error is what shows that no usage text follows, unlike for
  // bad arguments.
  EXPECT_EQ(result.err.toStdString(), "velkaro: " + says + "\n");
  EXPECT_TRUE(result.out.isEmpty());
  EXPECT_EQ(server.Requests().size(), 0u);
  // Hidden entries are listed too, so a temporary file with a leading dot would be seen. QDir
  // sorts by name, hence "file" before "folder".
  EXPECT_EQ(QDir(QString::fromStdString(dir.Path()))
                .entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
            QStringList({"file", "folder"}));
}

// The three path cases each lead to a different system error: a folder on the way is missing, a
// regular file stands where a folder is needed, and the target is itself a folder.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnwritableOutputTest,
    ::testing::Values(
        BadArgumentsCase{"EmptyName",
                         {"--forum", "abc", "--pages", "1", "--output", ""},
                         "The output file name is empty: give --output FILE, or --output - for "
                         "standard output."},
        BadArgumentsCase{"FolderMissing",
                         {"--forum", "abc", "--pages", "1", "--output", "DIR/missing/names.txt"},
                         "Cannot write to 'DIR/missing/names.txt': No such file or directory."},
        BadArgumentsCase{"UnderAFile",
                         {"--forum", "abc", "--pages", "1", "--output", "DIR/file/names.txt"},
                         "Cannot write to 'DIR/file/names.txt': Not a directory."},
        BadArgumentsCase{"AFolder",
                         {"--forum", "abc", "--pages", "1", "--output", "DIR/folder"},
                         "Cannot write to 'DIR/folder': Is a directory."}),
    [](const auto& info) { return info.param.name; });

// Started with standard output closed, the command line says so before any
// request instead of writing the names into whatever took descriptor 1.
TEST(CommandLineOutputNodeTest, ClosedStandardOutputIsSaidBeforeAnyRequest) {
  CaptureServer server(ForumReply);
  // The system gives a newly opened file or socket the lowest free descriptor. With 1 closed in
  // the child, something the program opens for itself could get that number and then receive the
  // names.
  const CliResult result =
      RunCli("127.0.0.1:" + std::to_string(server.Port()), {"--forum", "abc", "--pages", "2"}, {},
             {}, [] { close(STDOUT_FILENO); });
  EXPECT_EQ(result.exitCode, kExitBadArguments);
  EXPECT_EQ(result.err.toStdString(), "velkaro: Cannot write to standard output: it is closed.\n");
  EXPECT_EQ(server.Requests().size(), 0u);
}

// --output names that are not regular files are written where they are
// and stay what they were.
struct NodeCase {
  std::string name;
  std::string output;  // the name given to --output, in the test's folder
  bool fifo = false;   // a reader of "fifo" must get the names
  bool needsRoot = false;
};

void PrintTo(const NodeCase& c, std::ostream* os) {
  *os << c.name;
}

// Each test gets a new folder, while nginx stays shared by the suite. The nodes are made inside
// that folder, so a mistake in the program cannot replace the system's own /dev/null.
class OutputNodeTest : public CommandLineTest, public ::testing::WithParamInterface<NodeCase> {
 protected:
  std::string At(const std::string& name) const { return dir_.Path() + "/" + name; }
  QStringList Entries() const {
    // QDir::System is needed as well as AllEntries: without it QDir leaves out FIFOs and device
    // nodes, and a node that disappeared would go unnoticed.
    return QDir(QString::fromStdString(dir_.Path()))
        .entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden | QDir::System);
  }
  testing::TempDir dir_;
};

// Guards against writing by way of a temporary file and a rename, which would put a regular file
// where the FIFO, device or link was.
TEST_P(OutputNodeTest, NamesReachTheNodeAndItStays) {
  const NodeCase& c = GetParam();
  if (c.needsRoot && geteuid() != 0) GTEST_SKIP() << "device nodes need root";
  std::optional<testing::FifoReader> reader;
  // The reader has to be there before the program starts, since opening a FIFO for writing blocks
  // until someone has it open for reading. In the other cases the test itself makes no "fifo", and
  // link-to-fifo points at nothing.
  if (c.fifo) reader.emplace(At("fifo"));
  // The device is attempted in every case but must succeed only where it is needed. Run without
  // root, the Fifo case passes here through !c.needsRoot even when the device could not be made.
  ASSERT_TRUE(testing::MakeCharacterDevice(At("null"), testing::kNullDevice) || !c.needsRoot);
  dir_.Write("file.txt", "old");
  ASSERT_EQ(symlink("fifo", At("link-to-fifo").c_str()), 0);
  ASSERT_EQ(symlink("file.txt", At("link-to-file").c_str()), 0);
  // Taken after all the nodes are in place and before the run, to be compared with the same two
  // afterwards.
  const std::vector<std::string> before = {testing::NodeKind(At("fifo")),
                                           testing::NodeKind(At("null"))};
  const QStringList entriesBefore = Entries();

  const CliResult result = RunCli(
      Host(), {"--forum", "abc", "--pages", "2", "--output", QString::fromStdString(At(c.output))});
  EXPECT_EQ(result.exitCode, kExitAllPagesFetched) << result.err.toStdString();
  EXPECT_TRUE(result.out.isEmpty());
  const std::string expected = AsUtf8(Expected({1, 2})).toStdString();
  if (reader) {
    EXPECT_TRUE(reader->Bytes() == expected) << "the FIFO's reader got other bytes";
  }
  // The names must arrive in the file the link points to, replacing "old". For the null device
  // there is nothing to read back, so that case rests on the exit code and on the node staying.
  if (c.output == "link-to-file") {
    EXPECT_TRUE(dir_.Read("file.txt") == expected);
  }
  EXPECT_EQ(testing::NodeKind(At("fifo")), before[0]);
  EXPECT_EQ(testing::NodeKind(At("null")), before[1]);
  // The links are checked as links, not by what they lead to: a program that replaced the link
  // with a file of names would pass the content check above but fail here.
  EXPECT_EQ(testing::NodeKind(At("link-to-fifo")), "link");
  EXPECT_EQ(testing::NodeKind(At("link-to-file")), "link");
  EXPECT_EQ(Entries(), entriesBefore) << "a temporary file was left";
}

// The two flags are given by position: `true` alone marks a case with a reader, `false, true` the
// one that needs root.
INSTANTIATE_TEST_SUITE_P(Nodes, OutputNodeTest,
                         ::testing::Values(NodeCase{"Fifo", "fifo", true},
                                           NodeCase{"LinkToFifo", "link-to-fifo", true},
                                           NodeCase{"NullDevice", "null", false, true},
                                           NodeCase{"LinkToFile", "link-to-file"}),
                         [](const auto& info) { return info.param.name; });

// "-" must not be taken as a file name, and the result must be the same as with no --output: names
// on standard output, the summary on standard error.
TEST_F(CommandLineTest, DashIsStandardOutput) {
  const CliResult result = RunCli(Host(), {"--forum", "abc", "--pages", "1", "--output", "-"});
  EXPECT_EQ(result.exitCode, kExitAllPagesFetched) << result.err.toStdString();
  EXPECT_TRUE(result.out == AsUtf8(Expected({1})));
  EXPECT_EQ(result.err.toStdString(), "velkaro: 1 page, 20 names\n");
}

// A device that is full (numbers 1/7, made in the test's folder) refuses
// every write: the real reason, exit 1, and the node stays a device.
TEST_F(CommandLineTest, AFullDeviceSaysNoSpaceLeft) {
  if (geteuid() != 0) GTEST_SKIP() << "device nodes need root";
  testing::TempDir dir;
  const std::string full = dir.Path() + "/full";
  ASSERT_TRUE(testing::MakeCharacterDevice(full, testing::kFullDevice));
  const CliResult result =
      RunCli(Host(), {"--forum", "abc", "--pages", "1", "--output", QString::fromStdString(full)});
  EXPECT_EQ(result.exitCode, kExitSomePageFailed);
  // Checked with endsWith, so the reason is the last thing said and no summary claiming written
  // names comes after it.
  EXPECT_TRUE(result.err.endsWith(QByteArray::fromStdString("velkaro: Cannot write to '" + full +
                                                            "': No space left on device.\n")))
      << result.err.toStdString();
  EXPECT_EQ(testing::NodeKind(full), "char 1/7");
}

// When every page failed no names came: an existing file keeps what it
// held and a new name is not created, and the summary says which.
TEST(CommandLineNothingCameTest, TheOutputFileIsLeftAsItWas) {
  const std::string host = "127.0.0.1:" + std::to_string(testing::FreePort());  // refuses
  testing::TempDir dir;
  dir.Write("names.txt", "earlier names");
  // The first name exists and the second does not, which are the two states the summary has to
  // tell apart: "left unchanged" for names.txt, "not written" for new.txt.
  for (const char* name : {"names.txt", "new.txt"}) {
    const QString file = QString::fromStdString(dir.Path() + "/" + name);
    const CliResult result =
        RunCli(host, {"--forum", "abc", "--pages", "2", "--retries", "0", "--output", file});
    EXPECT_EQ(result.exitCode, kExitSomePageFailed);
    const QString note = std::string(name) == "names.txt" ? " left unchanged" : " not written";
    EXPECT_TRUE(result.err.endsWith(
        ("velkaro: 2 pages, 0 names; failed pages: 1-2; no page complete; " + file + note + "\n")
            .toUtf8()))
        << result.err.toStdString();
  }
  EXPECT_EQ(dir.Read("names.txt"), "earlier names");
  // new.txt must not be there even empty, and no temporary file may remain, hidden or not.
  EXPECT_EQ(QDir(QString::fromStdString(dir.Path()))
                .entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
            QStringList{"names.txt"});
}

// Standard error that is no terminal (a log) gets the notices and the
// summary, never a line per page; --quiet leaves the failed pages alone.
// Page 2 fails, page 3 lists page 1's names again, page 4 has one name.
struct NoticeCase {
  // Options added to one fixed run, and the exact standard error they must lead to.
  std::string name;
  QStringList extra;
  std::string err;
};

void PrintTo(const NoticeCase& c, std::ostream* os) {
  *os << c.name;
}

class NoticeTest : public ::testing::TestWithParam<NoticeCase> {};

// The names add up to 20 from page 1, none from page 2, 20 again from page 3 and 1 from page 4,
// which is the 41 in the summary. Page 3 repeats only because the handler gives page 1's names for
// every page but 2 and 4.
TEST_P(NoticeTest, StandardErrorHoldsOnlyWhatWasAskedFor) {
  CaptureServer server([](const std::string& request) {
    const int page = forum::PageOfRequest(request);
    if (page == 2) return FaultyReply(testing::PageFault::kServerError, ForumBody(request));
    if (page == 4) return CannedReply{HttpResponse(forum::MemberPage({"solo"}, false, 0))};
    return CannedReply{HttpResponse(forum::MemberPage(forum::NamesOnPage(1, kMembers), false, 0))};
  });
  const CliResult result = RunCli("127.0.0.1:" + std::to_string(server.Port()),
                                  QStringList{"--forum", "abc", "--pages", "4", "--retries", "0"} +
                                      GetParam().extra);
  EXPECT_EQ(result.exitCode, kExitSomePageFailed);
  EXPECT_EQ(result.err.toStdString(), GetParam().err);
}

// --quiet drops the repeat notice and the summary but must keep the line for the failed page, so a
// log still tells why the exit code is not zero.
INSTANTIATE_TEST_SUITE_P(
    Levels, NoticeTest,
    ::testing::Values(NoticeCase{"Default",
                                 {},
                                 "velkaro: page 2: HTTP 500\n"
                                 "velkaro: page 3 lists the same names as page 1\n"
                                 "velkaro: 4 pages, 41 names; failed pages: 2; complete through "
                                 "page 1\n"},
                      NoticeCase{"Quiet", {"--quiet"}, "velkaro: page 2: HTTP 500\n"}),
    [](const auto& info) { return info.param.name; });

// A page the pattern engine gives up on (an attempt of about 10 MiB on one
// line) is a failed page that says where its names stop; the names before
// that point are kept, and the run goes on.
TEST(CommandLineLimitTest, APageThePatternGivesUpOnIsAFailedPageKeepingTheNamesBeforeIt) {
  const std::string rows = forum::MemberPage({"a1", "a2"}, false, 0);
  const std::string hostile =
      rows + "<a username=\"" + std::string(10 << 20, 'x') + "\n" + forum::MemberPage({"b"}, false, 0);
  // The three bytes are "<a ", so the reported position is that of "username" in the unfinished
  // tag. Its value runs on for 10 << 20 = 10 485 760 characters with no closing quote on the line,
  // which is more than the 10 000 000 steps allowed.
  const std::size_t attemptAt = rows.size() + 3;
  CaptureServer server([&](const std::string& request) {
    if (forum::PageOfRequest(request) == 2) return CannedReply{HttpResponse(hostile)};
    return ForumReply(request);
  });
  const CliResult result = RunCli("127.0.0.1:" + std::to_string(server.Port()),
                                  {"--forum", "abc", "--pages", "3", "--retries", "0"});
  EXPECT_EQ(result.exitCode, kExitSomePageFailed);
  EXPECT_TRUE(result.err.contains(QByteArray::fromStdString(
      "velkaro: page 2: the pattern gave up after 10 000 000 steps; names after byte " +
      std::to_string(attemptAt) + " not read\n")))
      << result.err.toStdString();
  // Page 2 counts as failed and yet gives a1 and a2, while "b" behind the long line is lost. That
  // makes 20 + 2 + 20 = 42 names in the summary.
  Text expected = Expected({1});
  for (const char* name : {"a1", "a2"}) expected += DecoratedName(name, false, false);
  expected += Expected({3});
  EXPECT_TRUE(result.out == AsUtf8(expected)) << result.out.toStdString();
  EXPECT_TRUE(result.err.endsWith("velkaro: 3 pages, 42 names; failed pages: 2; complete through "
                                  "page 1\n"))
      << result.err.toStdString();
}

// Member pages that list nobody are said, each and in the summary.
TEST(CommandLineEmptyPageTest, PagesWithoutMembersAreSaid) {
  // An empty member page is an answer and not a failure, so the run ends with the exit code of a
  // full one. Pages 1 and 3 give the 40 names.
  CaptureServer server([](const std::string& request) {
    const int page = forum::PageOfRequest(request);
    if (page == 2 || page == 4) return CannedReply{HttpResponse(forum::MemberPage({}, false, 0))};
    return ForumReply(request);
  });
  const CliResult result =
      RunCli("127.0.0.1:" + std::to_string(server.Port()), {"--forum", "abc", "--pages", "4"});
  EXPECT_EQ(result.exitCode, kExitAllPagesFetched);
  EXPECT_EQ(result.err.toStdString(),
            "velkaro: page 2: no members on the page\n"
            "velkaro: page 4: no members on the page\n"
            "velkaro: 4 pages, 40 names; 2 pages had no members\n");
}

// A run that reads page 1 only for the forum's count and is blocked there
// advises to go on from its own first page, so that no page comes twice.
TEST(CommandLineBlockTest, ABlockWhileReadingTheCountAdvisesTheRunsOwnFirstPage) {
  // Only page 1 is answered with this page in place of a member list. The run starts at page 4 but
  // has to ask for page 1 first, because --pages all needs the forum's page count.
  CaptureServer server([](const std::string& request) {
    if (forum::PageOfRequest(request) == 1)
      return CannedReply{HttpResponse(
          "<html><head><title>\xB0\xD9\xB6\xC8\xB0\xB2\xC8\xAB\xD1\xE9\xD6\xA4</title></head>"
          "</html>")};
    return ForumReply(request);
  });
  testing::TempDir dir;
  const QString file = QString::fromStdString(dir.Path() + "/names.txt");
  const CliResult result =
      RunCli("127.0.0.1:" + std::to_string(server.Port()),
             {"--forum", "abc", "--pages", "all", "--from-page", "4", "--append", "--output", file});
  EXPECT_EQ(result.exitCode, kExitBlocked);
  // The advice must name 4, where the run's own output would begin, and not 1, where the block was
  // met.
  EXPECT_TRUE(result.err.contains("continue with --from-page 4 --append\n"))
      << result.err.toStdString();
}

// Page 1 failing again and again while the run waits for the forum's count
// is said as it was: one page, so many times; and the advice goes on from
// the run's own first page, as for a block there.
struct FirstPageOutageCase {
  // The arguments that set the run's first page, and the advice that must follow from them.
  const char* name;
  QStringList arguments;
  std::string says;  // on standard error
};

class FirstPageOutageTest : public ::testing::TestWithParam<FirstPageOutageCase> {};

// With no retries and a limit of 3 failures in a row, page 1 is tried three times and the run
// gives up. The count was never learnt, so the summary has "?" for the number of pages.
TEST_P(FirstPageOutageTest, SaysPageOneFailedSoManyTimesAndWhereToGoOn) {
  CaptureServer server([](const std::string&) {
    return CannedReply{HttpResponse("", "", "500 Internal Server Error")};
  });
  testing::TempDir dir;
  const QString file = QString::fromStdString(dir.Path() + "/names.txt");
  const CliResult result = RunCli("127.0.0.1:" + std::to_string(server.Port()),
                                  QStringList{"--forum", "abc", "--pages", "all", "--retries", "0",
                                              "--max-failures-in-a-row", "3", "--output", file} +
                                      GetParam().arguments);
  const std::string err = result.err.toStdString();
  EXPECT_EQ(result.exitCode, kExitSomePageFailed) << err;
  EXPECT_NE(err.find(GetParam().says), std::string::npos) << err;
  EXPECT_NE(err.find("velkaro: stopped at page 1 of ? after it failed 3 times in a row; 0 names"),
            std::string::npos)
      << err;
  // That wording is for different pages failing one after another and would be wrong here, where
  // one page failed three times.
  EXPECT_EQ(err.find("pages failed in a row"), std::string::npos) << err;
}

INSTANTIATE_TEST_SUITE_P(
    Starts, FirstPageOutageTest,
    ::testing::Values(
        FirstPageOutageCase{"FromPageOne",
                            {},
                            "velkaro: page 1 failed 3 times in a row, the last HTTP 500: the "
                            "network or the forum seems down, so the run stopped there; later, "
                            "continue with --from-page 1 --append"},
        FirstPageOutageCase{
            "FromPageFour", {"--from-page", "4"}, "later, continue with --from-page 4 --append"}),
    [](const auto& info) { return std::string(info.param.name); });

// One of each is said in the singular.
TEST(CommandLineSummaryTest, OnePageOneName) {
  CaptureServer server([](const std::string&) {
    return CannedReply{HttpResponse(forum::MemberPage({"solo"}, false, 0))};
  });
  const CliResult result =
      RunCli("127.0.0.1:" + std::to_string(server.Port()), {"--forum", "abc", "--pages", "1"});
  EXPECT_EQ(result.exitCode, kExitAllPagesFetched);
  EXPECT_EQ(result.err.toStdString(), "velkaro: 1 page, 1 name\n");
  // Written out by hand and not through DecoratedName, so this also pins the plain decoration
  // itself: the name followed by two spaces.
  EXPECT_EQ(result.out.toStdString(), "solo  ");
}

// The parameter is the number of the signal sent to the running program.
class InterruptTest : public ::testing::TestWithParam<int> {};

TEST_P(InterruptTest, EndsWith128PlusTheSignalKeepingTheFinishedPagesAndNoTemporaryFile) {
  CaptureServer server([](const std::string& request) {
    if (forum::PageOfRequest(request) == 3) return CannedReply{"", -1};  // never answers
    return ForumReply(request);
  });
  testing::TempDir dir;
  const std::string file = dir.Path() + "/names.txt";
  std::int64_t signalledAt = 0;
  const CliResult result =
      RunCli("127.0.0.1:" + std::to_string(server.Port()),
             {"--forum", "abc", "--pages", "5", "--output", QString::fromStdString(file)},
             [&](QProcess& process) {
               // The third request shows that the run has reached page 3, which the server holds
               // open. Signalling earlier could catch page 1 or 2 unfinished and change the names
               // expected below. QTest::qWait keeps Qt's events going between the looks.
               testing::Eventually([&] { return server.Requests().size() >= 3; },
                                   std::chrono::seconds(10), [] { QTest::qWait(10); });
               // A failed ASSERT in here leaves only this lambda, before the signal is sent; the
               // checks after the run are still made.
               ASSERT_EQ(server.Requests().size(), 3u);
               const auto pid = static_cast<pid_t>(process.processId());
               ASSERT_GT(pid, 0) << "the command line is not running";  // 0 would be our group
               // Set just before the signal, so that the time measured below leaves out starting
               // the program and fetching the first pages.
               signalledAt = UptimeMs();
               kill(pid, GetParam());
             });
  // About 300 ms quietly; a page in flight kept would hold the run for its
  // 60 s time limit.
  EXPECT_LT(UptimeMs() - signalledAt, 10000) << "the page in flight was not abandoned";
  // The shell's convention for a program ended by a signal: SIGINT is 2 and gives 130, SIGTERM is
  // 15 and gives 143.
  EXPECT_EQ(result.exitCode, 128 + GetParam());
  // The names of the two finished pages must be under the final name even though the run was cut
  // off, and nothing of page 3 may be among them.
  EXPECT_TRUE(dir.Read("names.txt") == AsUtf8(Expected({1, 2})).toStdString());
  EXPECT_EQ(
      QDir(QString::fromStdString(dir.Path())).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
      QStringList{"names.txt"});
  // Page 3 is asked for while page 2's names are still picked out, so the
  // signal may come at the end of page 2 as well as during page 3.
  const bool saidWhere = result.err.contains("stopped during page 3 of 5") ||
                         result.err.contains("stopped after page 2 of 5");
  EXPECT_TRUE(saidWhere) << result.err.toStdString();
  // Still three after the end: the signal must not be followed by requests for pages 4 and 5.
  EXPECT_EQ(server.Requests().size(), 3u);
}

// sigabbrev_np gives the name without its prefix, such as INT or TERM, which is valid as part of a
// test's name.
INSTANTIATE_TEST_SUITE_P(Signals, InterruptTest,
                         ::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

}  // namespace
}  // namespace velkaro
