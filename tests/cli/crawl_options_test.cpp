// The command line against a forum that behaves as the real one does:
// verification pages (exit 3 and how to go on), retries said on standard
// error, --delay, --pages all, --from-page and --append.
#include <gtest/gtest.h>

#include "cli/command_line.h"
#include "run/extraction_run.h"
#include "support/acting_forum.h"
#include "support/cli_process.h"
#include "support/expected_names.h"
#include "support/forum_pages.h"
#include "text/code_pages.h"
#include "text/qstring_gbk.h"

namespace velkaro {
namespace {

using testing::ActingForum;
using testing::BlockForm;
using testing::CannedReply;
using testing::CliResult;
using testing::HttpResponse;

// Twenty names a page fill pages 1-10; no run here asks for more than nine.
constexpr int kMembers = 200;

QByteArray NamesOf(const std::vector<int>& pages) {
  return testing::ExpectedNamesUtf8(pages, kMembers);
}

// The forum's host goes first on the command line. The environment variable cuts the first retry
// wait to 100 ms, so tests that retry end soon.
CliResult RunCli(const ActingForum& forum, const QStringList& arguments) {
  return testing::RunCliProcess(
      VELKARO_COMMAND_LINE_PROBE, QStringList{QString::fromStdString(forum.Host())} + arguments, {},
      [](QProcessEnvironment& environment) {
        environment.insert("VELKARO_PROBE_FIRST_RETRY_WAIT_MS", "100");
      });
}

class BlockedCliTest : public ::testing::TestWithParam<BlockForm> {};

TEST_P(BlockedCliTest, ExitThreeKeepsTheNamesBeforeAndSaysHowToGoOn) {
  // The answer function needs the port of the very forum it is passed to. It holds self by
  // reference and reads it at a request, and the first request comes from the run below, after
  // self is set.
  ActingForum* self = nullptr;
  ActingForum forum([&self](int page, int) {
    if (page >= 3) return ActingForum::Block(GetParam(), self->Port());
    return ActingForum::MemberPage(page, kMembers);
  });
  self = &forum;
  testing::TempDir dir;
  const QString file = QString::fromStdString(dir.Path() + "/names.txt");
  const CliResult result = RunCli(forum, {"--forum", "abc", "--pages", "9", "--output", file});
  EXPECT_EQ(result.exitCode, kExitBlocked) << result.err.toStdString();
  EXPECT_TRUE(QByteArray::fromStdString(dir.Read("names.txt")) == NamesOf({1, 2}));
  // Page 3 is asked for once and page 4 not at all: a block is not retried, and it ends the crawl
  // instead of counting as one failed page.
  EXPECT_EQ(forum.PagesAsked(), (std::vector<int>{1, 2, 3}));
  const std::string err = result.err.toStdString();
  EXPECT_NE(err.find("velkaro: page 3: the forum asked for a verification"), std::string::npos)
      << err;
  // The page to go on from is the blocked one itself, since nothing of page 3 was written. The
  // last whole page is 2, and two pages of twenty names make the 40 below.
  EXPECT_NE(err.find("continue with --from-page 3 --append\n"), std::string::npos) << err;
  EXPECT_NE(err.find("velkaro: blocked at page 3 of 9; 40 names; complete through page 2\n"),
            std::string::npos)
      << err;
}

INSTANTIATE_TEST_SUITE_P(Forms, BlockedCliTest,
                         ::testing::Values(BlockForm::kRedirectToCaptcha,
                                           BlockForm::kForbiddenTitled, BlockForm::kOkTitled));

TEST(CrawlOptionsTest, RetriesAreSaidWithTheirTryAndThePageArrives) {
  // times counts the requests for a page from 1, so the first two tries fail and the third, the
  // last one allowed, gets the page.
  ActingForum forum([](int page, int times) {
    if (page == 2 && times <= 2)
      return CannedReply{HttpResponse("", "", "500 Internal Server Error")};
    return ActingForum::MemberPage(page, kMembers);
  });
  const CliResult result = RunCli(forum, {"--forum", "abc", "--pages", "3"});
  EXPECT_EQ(result.exitCode, kExitAllPagesFetched) << result.err.toStdString();
  EXPECT_TRUE(result.out == NamesOf({1, 2, 3}));
  // Each message announces the try to come, so two failures give try 2 and try 3. The wait is told
  // as 1 s although the first is set to 100 ms.
  EXPECT_TRUE(result.err.contains("velkaro: page 2: HTTP 500; try 2 of 3 in 1 s\n") &&
              result.err.contains("velkaro: page 2: HTTP 500; try 3 of 3 in 1 s\n"))
      << result.err.toStdString();
}

TEST(CrawlOptionsTest, DelayPausesBetweenRequests) {
  ActingForum forum([](int page, int) { return ActingForum::MemberPage(page, kMembers); });
  const CliResult result = RunCli(forum, {"--forum", "abc", "--pages", "3", "--delay", "0.2"});
  EXPECT_EQ(result.exitCode, kExitAllPagesFetched);
  const std::vector<ActingForum::Request> requests = forum.Requests();
  ASSERT_EQ(requests.size(), 3u);
  // The times are those at which the forum got the requests. The floor of 145 ms lies under the
  // 200 ms asked for, and there is no ceiling, so a slow machine does not fail the test.
  for (std::size_t i = 1; i < requests.size(); ++i)
    EXPECT_GE(requests[i].atMs - requests[i - 1].atMs, 150 - 5);
}

TEST(CrawlOptionsTest, AllPagesReadsTheForumsCountAndNoneWithoutIt) {
  ActingForum counted([](int page, int) {
    std::string body = forum::MemberPage(forum::NamesOnPage(page, kMembers), false, 0);
    // 50 members at twenty a page need three pages. The forum would go on serving names up to page
    // 10, so stopping at 3 can come only from this count, which is given on page 1 alone.
    if (page == 1) body += Utf8ToGbk("<p>本吧共有会员50人</p>");
    return CannedReply{HttpResponse(body)};
  });
  const CliResult all = RunCli(counted, {"--forum", "abc", "--pages", "all"});
  EXPECT_EQ(all.exitCode, kExitAllPagesFetched) << all.err.toStdString();
  EXPECT_EQ(counted.PagesAsked(), (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(all.out == NamesOf({1, 2, 3}));

  ActingForum uncounted([](int page, int) { return ActingForum::MemberPage(page, kMembers); });
  const CliResult none = RunCli(uncounted, {"--forum", "abc", "--pages", "all"});
  EXPECT_EQ(none.exitCode, kExitBadArguments);
  EXPECT_EQ(uncounted.PagesAsked(), std::vector<int>{1}) << "nothing past page 1";
  EXPECT_TRUE(none.err.contains("gives no page count")) << none.err.toStdString();
}

TEST(CrawlOptionsTest, FromPageWithAppendAddsTheLaterPagesToTheFile) {
  ActingForum forum([](int page, int) { return ActingForum::MemberPage(page, kMembers); });
  testing::TempDir dir;
  // The expected file is these bytes followed directly by the new names, so --append must keep
  // them and add no separator of its own.
  dir.Write("names.txt", "earlier  ");
  const QString file = QString::fromStdString(dir.Path() + "/names.txt");
  const CliResult result = RunCli(
      forum, {"--forum", "abc", "--pages", "5", "--from-page", "4", "--append", "--output", file});
  EXPECT_EQ(result.exitCode, kExitAllPagesFetched) << result.err.toStdString();
  // --pages 5 names the last page, it is not a count: from page 4 on, two are left. The closing
  // line counts only this run's pages and names.
  EXPECT_EQ(forum.PagesAsked(), (std::vector<int>{4, 5}));
  EXPECT_TRUE(QByteArray::fromStdString(dir.Read("names.txt")) == "earlier  " + NamesOf({4, 5}));
  EXPECT_TRUE(result.err.endsWith("velkaro: 2 pages, 40 names\n")) << result.err.toStdString();
}

struct CrawlArgumentsCase {
  std::string name;
  QStringList arguments;
  std::string says;
};

// GoogleTest finds this function by the type of its argument and prints a case by its name instead
// of as raw bytes.
void PrintTo(const CrawlArgumentsCase& c, std::ostream* os) {
  *os << c.name;
}

class CrawlArgumentsTest : public ::testing::TestWithParam<CrawlArgumentsCase> {};

TEST_P(CrawlArgumentsTest, ExitTwoBeforeAnyRequest) {
  ActingForum forum([](int page, int) { return ActingForum::MemberPage(page, kMembers); });
  const CliResult result = RunCli(forum, QStringList{"--forum", "abc"} + GetParam().arguments);
  EXPECT_EQ(result.exitCode, kExitBadArguments);
  EXPECT_NE(result.err.toStdString().find(GetParam().says), std::string::npos)
      << result.err.toStdString();
  EXPECT_TRUE(forum.Requests().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CrawlArgumentsTest,
    ::testing::Values(
        CrawlArgumentsCase{"FromPastTheLast", {"--pages", "3", "--from-page", "4"}, "lies past"},
        CrawlArgumentsCase{"FromZero", {"--pages", "3", "--from-page", "0"}, "not '0'"},
        CrawlArgumentsCase{"AppendWithoutFile", {"--pages", "3", "--append"}, "--output FILE"},
        CrawlArgumentsCase{"RetriesNotANumber", {"--pages", "3", "--retries", "x"}, "not 'x'"},
        CrawlArgumentsCase{"NegativeDelay", {"--pages", "3", "--delay", "-1"}, "not '-1'"},
        CrawlArgumentsCase{"PagesNeitherNumberNorAll", {"--pages", "most"}, "not 'most'"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace velkaro
