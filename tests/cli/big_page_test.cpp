// The largest page through the command line, run as a child process so that
// its peak memory is its own: a page of member rows as large as the body cap
// (the cap lowered to the page's size, 48 MiB unless VELKARO_TEST_BIG_PAGE_MIB
// says otherwise) served by nginx. Every name is written, the peak
// stays within twice the cap above a run of one ordinary page, and Ctrl+C
// during the page ends the program there, the names of the part already
// done written, whole.
#include <gtest/gtest.h>
#include <signal.h>

#include <QFileInfo>
#include <chrono>
#include <thread>

#include "cli/command_line.h"
#include "run/extraction_run.h"
#include "run/name_decoration.h"
#include "support/forum_pages.h"
#include "support/member_lines_page.h"
#include "support/process_stats.h"
#include "support/servers.h"

namespace velkaro {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kRunLimit = std::chrono::seconds(120);
// The forum names choose the page: nginx answers /f/like/furank?kw=NAME
// (the name percent-encoded) with the file /NAME.html, as the member page
// itself.
constexpr char kBigForum[] = "big";
constexpr char kOrdinaryForum[] = "ordinary";

class BigPageCommandLineTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    nginx = new testing::NginxServer(
        "    location = /f/like/furank {\n"
        "      if ($arg_kw = \"%62%69%67\") { rewrite ^ /big.html last; }\n"
        "      rewrite ^ /ordinary.html last;\n"
        "    }\n");
    forum::WriteMemberLinesPage(nginx->Root() + "/" + kBigForum + ".html",
                                forum::BigPageBytesForTests());
    nginx->Dir().Write(std::string("www/") + kOrdinaryForum + ".html",
                       forum::MemberPage(forum::NamesOnPage(1, forum::kMembersPerPage)));
  }
  static void TearDownTestSuite() { delete nginx; }

  // The command line over `forum`'s one page, names in GBK to standard
  // output and on into `file` (the shell gives its process to the program),
  // with the cap at the big page's size.
  static std::unique_ptr<testing::ChildProcess> Start(const std::string& forum,
                                                      const std::string& file) {
    const std::string command =
        "exec env VELKARO_PROBE_BODY_CAP=" + std::to_string(forum::BigPageBytesForTests()) +
        " '" VELKARO_COMMAND_LINE_PROBE "' 127.0.0.1:" + std::to_string(nginx->Port()) +
        " --forum " + forum + " --pages 1 --encoding gbk >'" + file + "'";
    return std::make_unique<testing::ChildProcess>(std::vector<std::string>{"sh", "-c", command});
  }

  // What the file holds when every name of the big page is written.
  static Text AllNames() {
    Text names;
    const std::size_t rows = forum::MemberLineCount(forum::BigPageBytesForTests());
    names.reserve(rows * 9);
    for (std::size_t i = 0; i < rows; ++i)
      names += DecoratedName(forum::MemberLineName(i), false, false);
    return names;
  }

  static testing::NginxServer* nginx;
  testing::TempDir dir;
};

testing::NginxServer* BigPageCommandLineTest::nginx = nullptr;

TEST_F(BigPageCommandLineTest, WritesEveryNameWithinTwiceTheCapAboveAnOrdinaryPage) {
  const auto ordinary = Start(kOrdinaryForum, dir.Path() + "/ordinary.txt");
  ASSERT_EQ(ordinary->WaitForExit(kRunLimit), std::optional<int>(kExitAllPagesFetched));
  const auto big = Start(kBigForum, dir.Path() + "/big.txt");
  ASSERT_EQ(big->WaitForExit(kRunLimit), std::optional<int>(kExitAllPagesFetched));
  EXPECT_TRUE(dir.Read("big.txt") == AllNames()) << "the names differ";
  if (testing::kResidentMemoryTellsLeaks) {
    const long capKb = static_cast<long>(forum::BigPageBytesForTests() / 1024);
    EXPECT_LT(big->PeakResidentKb() - ordinary->PeakResidentKb(), 2 * capKb)
        << "KB above an ordinary page's run at the peak";
  }
}

// No bound on the time the stop takes: 15-26 ms quietly, while the whole
// page takes about a second, so no bound lies both far above the one and far
// below the other. A stop that waits for the page's end shows as every name
// written.
TEST_F(BigPageCommandLineTest, CtrlCDuringThePageEndsItThereKeepingWholeNames) {
  const auto run = Start(kBigForum, dir.Path() + "/names.txt");
  // Ctrl+C as soon as the page's first names are written.
  const auto deadline = Clock::now() + kRunLimit;
  while (QFileInfo(QString::fromStdString(dir.Path() + "/names.txt")).size() == 0 &&
         !run->HasExited() && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  run->Signal(SIGINT);
  const std::optional<int> exitCode = run->WaitForExit(kRunLimit);
  EXPECT_EQ(exitCode, std::optional<int>(kExitInterrupted));
  const std::string kept = dir.Read("names.txt");
  const Text all = AllNames();
  EXPECT_GT(kept.size(), 0u);
  EXPECT_LT(kept.size(), all.size()) << "the page ran to its end";
  EXPECT_TRUE(all.compare(0, kept.size(), kept) == 0 && kept.ends_with("  "))
      << "the output holds what is not a run of whole names from the page's start";
}

}  // namespace
}  // namespace velkaro
