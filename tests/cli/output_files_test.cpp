// The command line's output file when a run does not go to plan: two
// appends to one file at once, a run that ends before its first name, a
// stop by any of the stop signals, SIGKILL, a write the system refuses and
// an output that fails midway. Each is run as the program's own process
// against a forum on loopback.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTest>
#include <filesystem>
#include <optional>

#include "cli/command_line.h"
#include "run/extraction_run.h"
#include "support/acting_forum.h"
#include "support/cli_process.h"
#include "support/eventually.h"
#include "support/expected_names.h"
#include "support/forum_pages.h"
#include "support/special_files.h"
#include "text/code_pages.h"
#include "text/qstring_gbk.h"

namespace velkaro {
namespace {

using testing::ActingForum;
using testing::CannedReply;
using testing::CliResult;
using testing::HttpResponse;

constexpr int kMembers = 200;  // ten pages of 20
constexpr char kEarlier[] = "earlier names";

QByteArray NamesOf(const std::vector<int>& pages) {
  return testing::ExpectedNamesUtf8(pages, kMembers);
}

void ShortRetryWaits(QProcessEnvironment& environment) {
  environment.insert("VELKARO_PROBE_FIRST_RETRY_WAIT_MS", "100");
}

QStringList ProbeArguments(const ActingForum& forum, const QStringList& arguments) {
  return QStringList{QString::fromStdString(forum.Host())} + arguments;
}

CliResult RunCli(const ActingForum& forum, const QStringList& arguments,
                 const std::function<void(QProcess&)>& whileRunning = {},
                 const std::function<void()>& inChild = {}) {
  return testing::RunCliProcess(VELKARO_COMMAND_LINE_PROBE, ProbeArguments(forum, arguments),
                                whileRunning, ShortRetryWaits, inChild);
}

// Everything in `dir`, hidden names included: a temporary file shows here.
QStringList Entries(const testing::TempDir& dir) {
  return QDir(QString::fromStdString(dir.Path()))
      .entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden | QDir::System, QDir::Name);
}

// Waits until the forum was asked for `page`, then sends `signal` to the
// running program.
void SignalOnceAsked(const ActingForum& forum, int page, QProcess& process, int signal) {
  ASSERT_TRUE(testing::Eventually(
      [&] {
        const std::vector<int> asked = forum.PagesAsked();
        return std::find(asked.begin(), asked.end(), page) != asked.end();
      },
      std::chrono::seconds(10), [] { QTest::qWait(10); }))
      << "page " << page << " was never asked for";
  const auto pid = static_cast<pid_t>(process.processId());
  ASSERT_GT(pid, 0) << "the command line is not running";  // 0 would be our group
  kill(pid, signal);
}

CannedReply NeverAnswers() {
  return CannedReply{"", -1};
}

// A member page whose first page tells the forum's size: 50 members, 3 pages.
CannedReply CountedPage(int page) {
  std::string body = forum::MemberPage(forum::NamesOnPage(page, kMembers), false, 0);
  if (page == 1) body += Utf8ToGbk("<p>本吧共有会员50人</p>");
  return CannedReply{HttpResponse(body)};
}

// Two runs append to one file at the same time, each for 2 slow pages:
// both runs' names end up in it, each run's together, after what it held.
TEST(ConcurrentAppendTest, BothRunsNamesEndUpInTheFileEachTogether) {
  ActingForum forum([](int page, int) {
    CannedReply reply = ActingForum::MemberPage(page, kMembers);
    reply.delayMs = 200;
    return reply;
  });
  testing::TempDir dir;
  dir.Write("names.txt", kEarlier);
  const QString file = QString::fromStdString(dir.Path() + "/names.txt");
  QProcess first, second;
  for (QProcess* process : {&first, &second}) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("LC_ALL", "C.UTF-8");
    process->setProcessEnvironment(environment);
  }
  first.start(VELKARO_COMMAND_LINE_PROBE, ProbeArguments(forum, {"--forum", "abc", "--pages", "2",
                                                                 "--append", "--output", file}));
  second.start(VELKARO_COMMAND_LINE_PROBE,
               ProbeArguments(forum, {"--forum", "abc", "--from-page", "3", "--pages", "4",
                                      "--append", "--output", file}));
  for (QProcess* process : {&first, &second}) {
    ASSERT_TRUE(process->waitForFinished(testing::kCliProcessLimitMs));
    EXPECT_EQ(process->exitCode(), kExitAllPagesFetched) << process->readAllStandardError().data();
  }
  const QByteArray written = QByteArray::fromStdString(dir.Read("names.txt"));
  const QByteArray firstRun = NamesOf({1, 2}), secondRun = NamesOf({3, 4});
  EXPECT_TRUE(written == kEarlier + firstRun + secondRun ||
              written == kEarlier + secondRun + firstRun)
      << "the file holds " << written.size() << " bytes, not the "
      << (sizeof kEarlier - 1 + firstRun.size() + secondRun.size()) << " of both runs";
  EXPECT_EQ(Entries(dir), QStringList{"names.txt"}) << "no lock or temporary file is left";
}

// Every way a run can end before its first name, and a run that cannot know
// its pages: an existing FILE keeps what it held, a new one is not made, and
// the last line says which.
struct EarlyEndCase {
  std::string name;
  ActingForum::Act act;
  QStringList arguments;
  std::string says;    // a line the run gives on standard error
  int stopSignal = 0;  // sent once page 1 is asked for
};

void PrintTo(const EarlyEndCase& c, std::ostream* os) {
  *os << c.name;
}

class EarlyEndTest : public ::testing::TestWithParam<EarlyEndCase> {};

TEST_P(EarlyEndTest, AnExistingFileKeepsWhatItHeldAndANewOneIsNotMade) {
  const EarlyEndCase& c = GetParam();
  testing::TempDir dir;
  dir.Write("names.txt", kEarlier);
  for (const char* name : {"names.txt", "new.txt"}) {
    ActingForum forum(c.act);
    const QString file = QString::fromStdString(dir.Path() + "/" + name);
    const CliResult result =
        RunCli(forum, QStringList{"--forum", "abc", "--output", file} + c.arguments,
               [&](QProcess& process) {
                 if (c.stopSignal != 0) SignalOnceAsked(forum, 1, process, c.stopSignal);
               });
    const std::string err = result.err.toStdString();
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    const QString note = std::string(name) == "names.txt" ? " left unchanged\n" : " not written\n";
    EXPECT_TRUE(result.err.endsWith(("; " + file + note).toUtf8())) << err;
  }
  EXPECT_EQ(dir.Read("names.txt"), kEarlier);
  EXPECT_EQ(Entries(dir), QStringList{"names.txt"});
}

INSTANTIATE_TEST_SUITE_P(
    Ends, EarlyEndTest,
    ::testing::Values(
        EarlyEndCase{"PageOneFailsUnderPagesAll",
                     [](int, int) { return CannedReply{HttpResponse("", "", "500 Oops")}; },
                     {"--pages", "all", "--retries", "0"},
                     "velkaro: page 1: HTTP 500\n"},
        EarlyEndCase{"PageOneFailsUnderPagesAllJson",
                     [](int, int) { return CannedReply{HttpResponse("", "", "500 Oops")}; },
                     {"--pages", "all", "--retries", "0", "--format", "json"},
                     "velkaro: page 1: HTTP 500\n"},
        EarlyEndCase{"PastTheLastPage",
                     [](int page, int) { return CountedPage(page); },
                     {"--pages", "all", "--from-page", "10"},
                     "lies past its last page"},
        // Page 1's names came, but without the count that says whether
        // they are all the run was to read.
        EarlyEndCase{"NoPageCount",
                     [](int page, int) { return ActingForum::MemberPage(page, kMembers); },
                     {"--pages", "all"},
                     "gives no page count"},
        EarlyEndCase{"BlockedAtPageOne",
                     [](int, int) { return ActingForum::Block(testing::BlockForm::kOkTitled, 0); },
                     {"--pages", "3"},
                     "velkaro: blocked at page 1 of 3; 0 names"},
        EarlyEndCase{"StoppedDuringPageOne",
                     [](int, int) { return NeverAnswers(); },
                     {"--pages", "3"},
                     "velkaro: stopped during page 1 of 3; 0 names",
                     SIGINT},
        EarlyEndCase{"StoppedDuringPageOneJson",
                     [](int, int) { return NeverAnswers(); },
                     {"--pages", "3", "--format", "json"},
                     "velkaro: stopped during page 1 of 3; 0 names",
                     SIGTERM}),
    [](const auto& info) { return info.param.name; });

// A closed terminal (SIGHUP) stops the run as Ctrl+C does: the JSON on
// standard output is closed with the finished pages, exit 128 + 1.
TEST(StopSignalTest, HangUpClosesTheJsonOnStandardOutput) {
  ActingForum forum([](int page, int) {
    return page == 3 ? NeverAnswers() : ActingForum::MemberPage(page, kMembers);
  });
  const CliResult result =
      RunCli(forum, {"--forum", "abc", "--pages", "5", "--format", "json"},
             [&](QProcess& process) { SignalOnceAsked(forum, 3, process, SIGHUP); });
  EXPECT_EQ(result.exitCode, 128 + SIGHUP) << result.err.toStdString();
  QJsonParseError error;
  const QJsonDocument json = QJsonDocument::fromJson(result.out, &error);
  EXPECT_EQ(error.error, QJsonParseError::NoError) << result.out.right(200).toStdString();
  EXPECT_EQ(json.array().size(), 40) << "the members of pages 1 and 2";
  EXPECT_NE(result.err.indexOf("stopped during page 3 of 5"), -1) << result.err.toStdString();
}

// Started under nohup, SIGHUP is ignored, as nohup asked: the run goes on
// until another signal stops it.
TEST(StopSignalTest, AHangUpIgnoredAtTheStartStaysIgnored) {
  ActingForum forum([](int page, int) {
    return page == 3 ? NeverAnswers() : ActingForum::MemberPage(page, kMembers);
  });
  const CliResult result = RunCli(
      forum, {"--forum", "abc", "--pages", "5"},
      [&](QProcess& process) {
        SignalOnceAsked(forum, 3, process, SIGHUP);
        QTest::qWait(300);
        ASSERT_EQ(process.state(), QProcess::Running) << "SIGHUP ended the run";
        kill(static_cast<pid_t>(process.processId()), SIGTERM);
      },
      [] { signal(SIGHUP, SIG_IGN); });
  EXPECT_EQ(result.exitCode, 128 + SIGTERM) << result.err.toStdString();
  EXPECT_TRUE(result.out == NamesOf({1, 2}));
}

// SIGKILL gives the program no chance to clean up: no temporary file may
// exist to be left behind, and the file keeps what it held.
class KilledRunTest : public ::testing::TestWithParam<bool> {};

TEST_P(KilledRunTest, LeavesNoTemporaryFileBehind) {
  ActingForum forum([](int page, int) {
    return page == 3 ? NeverAnswers() : ActingForum::MemberPage(page, kMembers);
  });
  testing::TempDir dir;
  dir.Write("names.txt", kEarlier);
  QStringList arguments{"--forum", "abc",      "--pages",
                        "5",       "--output", QString::fromStdString(dir.Path() + "/names.txt")};
  if (GetParam()) arguments << "--append";
  const CliResult result = RunCli(
      forum, arguments, [&](QProcess& process) { SignalOnceAsked(forum, 3, process, SIGKILL); });
  EXPECT_EQ(result.exitCode, -1) << "the program was killed";
  EXPECT_EQ(Entries(dir), QStringList{"names.txt"});
  EXPECT_EQ(dir.Read("names.txt"), kEarlier);
}

INSTANTIATE_TEST_SUITE_P(Modes, KilledRunTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Append" : "Replace"; });

// A small file system of its own (tmpfs, root only) mounted in the test's
// folder, to be filled; unmounted when the object goes.
class SmallFileSystem {
 public:
  SmallFileSystem(const std::string& path, int kilobytes) : path_(path) {
    std::filesystem::create_directory(path);
    const std::string options = "size=" + std::to_string(kilobytes) + "k";
    mounted_ = mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~SmallFileSystem() {
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;
  bool Mounted() const { return mounted_; }

 private:
  std::string path_;
  bool mounted_ = false;
};

// A write the system refuses while an append puts the file together is
// said with the system's own reason, and the file keeps what it held.
// The file is in a nearly full file system, or its copy is past the
// process's file size limit.
enum class Refusal { kFullDisk, kFileSizeLimit };

class AppendFailureTest : public ::testing::TestWithParam<Refusal> {};

TEST_P(AppendFailureTest, SaysTheSystemsReasonAndKeepsTheFile) {
  ActingForum forum([](int page, int) { return ActingForum::MemberPage(page, kMembers); });
  testing::TempDir dir;
  constexpr rlim_t kLimitBytes = 32 * 1024;
  const std::string present(kLimitBytes + kLimitBytes / 4, 'x');
  // 40 KiB in 64 KiB: the copy of it at the end does not fit beside it.
  std::optional<SmallFileSystem> disk;
  if (GetParam() == Refusal::kFullDisk) {
    disk.emplace(dir.Path() + "/disk", 64);
    if (!disk->Mounted()) GTEST_SKIP() << "no tmpfs may be mounted here (it needs root)";
  }
  const std::string folder = GetParam() == Refusal::kFullDisk ? "disk/" : "";
  dir.Write(folder + "names.txt", present);
  const std::string file = dir.Path() + "/" + folder + "names.txt";
  std::function<void()> limitFileSize;
  if (GetParam() == Refusal::kFileSizeLimit)
    limitFileSize = [] {
      signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead of ending the program
      const rlimit limit{kLimitBytes, kLimitBytes};
      setrlimit(RLIMIT_FSIZE, &limit);
    };
  const CliResult result = RunCli(
      forum,
      {"--forum", "abc", "--pages", "2", "--append", "--output", QString::fromStdString(file)}, {},
      limitFileSize);
  EXPECT_EQ(result.exitCode, kExitSomePageFailed);
  const std::string reason =
      GetParam() == Refusal::kFullDisk ? "No space left on device" : "File too large";
  EXPECT_TRUE(result.err.endsWith(
      QByteArray::fromStdString("velkaro: Cannot write to '" + file + "': " + reason + ".\n")))
      << result.err.toStdString();
  EXPECT_TRUE(dir.Read(folder + "names.txt") == present);
  EXPECT_EQ(QDir(QString::fromStdString(dir.Path() + "/" + folder))
                .entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
            QStringList{"names.txt"});
}

INSTANTIATE_TEST_SUITE_P(Refusals, AppendFailureTest,
                         ::testing::Values(Refusal::kFullDisk, Refusal::kFileSizeLimit),
                         [](const auto& info) {
                           return info.param == Refusal::kFullDisk ? "FullDisk" : "FileSizeLimit";
                         });

// An output that fails midway (a reader that went away, a full device)
// ends the run at the first failed write: nothing more is asked of the
// forum, the reason is said once, exit 1.
enum class BrokenOutput { kClosedPipe, kFullDevice };

struct OutputFailureCase {
  std::string name;
  BrokenOutput output;
  bool json;
};

void PrintTo(const OutputFailureCase& c, std::ostream* os) {
  *os << c.name;
}

class OutputFailureTest : public ::testing::TestWithParam<OutputFailureCase> {};

TEST_P(OutputFailureTest, EndsTheRunAtTheFirstFailedWrite) {
  const OutputFailureCase& c = GetParam();
  if (c.output == BrokenOutput::kFullDevice && geteuid() != 0)
    GTEST_SKIP() << "device nodes need root";
  ActingForum forum([](int page, int) { return ActingForum::MemberPage(page, kMembers); });
  testing::TempDir dir;
  QStringList arguments{"--forum", "abc", "--pages", "5"};
  if (c.json)
    arguments << "--format"
              << "json";
  std::function<void()> inChild;
  std::string reason;
  if (c.output == BrokenOutput::kFullDevice) {
    const std::string full = dir.Path() + "/full";
    ASSERT_TRUE(testing::MakeCharacterDevice(full, testing::kFullDevice));
    arguments << "--output" << QString::fromStdString(full);
    reason = "velkaro: Cannot write to '" + full + "': No space left on device.";
  } else {
    // Standard output a pipe whose reader has already gone.
    inChild = [] {
      int ends[2];
      if (pipe(ends) != 0) _exit(99);
      dup2(ends[1], STDOUT_FILENO);
      close(ends[0]);
      close(ends[1]);
    };
    reason = "velkaro: Cannot write to standard output: Broken pipe.";
  }
  const CliResult result = RunCli(forum, arguments, {}, inChild);
  EXPECT_EQ(result.exitCode, kExitSomePageFailed) << result.err.toStdString();
  EXPECT_EQ(result.err.count(QByteArray::fromStdString(reason)), 1) << result.err.toStdString();
  const std::vector<int> asked = forum.PagesAsked();
  if (c.json) {
    EXPECT_TRUE(asked.empty()) << "the table's opening already failed";
  } else {
    // Page 2 may be on its way already: it is asked for while page 1's
    // names are picked out and written.
    EXPECT_TRUE(!asked.empty() && asked.size() <= 2 && asked.front() == 1)
        << asked.size() << " pages were asked for";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, OutputFailureTest,
    ::testing::Values(OutputFailureCase{"ClosedPipe", BrokenOutput::kClosedPipe, false},
                      OutputFailureCase{"ClosedPipeJson", BrokenOutput::kClosedPipe, true},
                      OutputFailureCase{"FullDevice", BrokenOutput::kFullDevice, false},
                      OutputFailureCase{"FullDeviceJson", BrokenOutput::kFullDevice, true}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace velkaro
