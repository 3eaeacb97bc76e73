/*
 * Checks the texts that the command line shows: page lists, the reason a page failed, and the
 * summary at the end of a run. The first tests call the text functions directly on hand-made
 * values. The run tests start a local server, pass a CommandLineView to RunExtraction and read
 * back what the view wrote to a temporary progress stream. The output has to be opened before the
 * run, and the view works with that same output and stream throughout.
 */
#include "cli/command_line_view.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "run/extraction_run.h"
#include "run/name_decoration.h"
#include "support/forum_pages.h"
#include "support/servers.h"
#include "text/qstring_gbk.h"

namespace velkaro {
namespace {

using testing::CannedReply;
using testing::CaptureServer;
using testing::HttpResponse;

TEST(PageListTextTest, RunsOfPagesBecomeRanges) {
  EXPECT_EQ(PageListText({}), "");
  EXPECT_EQ(PageListText({2}), "2");
  EXPECT_EQ(PageListText({1, 2}), "1-2");
  // Two neighbouring pages are enough for a range, as 7-8 shows, while 5 stands alone. 2147483648
  // is one more than a signed 32-bit integer can hold, so page numbers need a wider type.
  EXPECT_EQ(PageListText({1, 2, 3, 5, 7, 8, 2147483648}), "1-3, 5, 7-8, 2147483648");
}

struct FailureTextCase {
  std::string name;
  PageOutcome outcome;
  std::string text;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FailureTextCase. A failing case is then printed by its name.
void PrintTo(const FailureTextCase& c, std::ostream* os) {
  *os << c.name;
}

// Failed takes only the reason and the HTTP status, so the address is filled in afterwards.
PageOutcome Redirected(std::string to) {
  PageOutcome outcome = PageOutcome::Failed(PageFailure::kRedirected, 200);
  outcome.redirectedTo = std::move(to);
  return outcome;
}

PageOutcome PatternLimit(std::int64_t unreadFrom) {
  PageOutcome outcome = PageOutcome::Failed(PageFailure::kPatternLimit, 200);
  outcome.unreadFrom = unreadFrom;
  return outcome;
}

class FailureTextTest : public ::testing::TestWithParam<FailureTextCase> {};

TEST_P(FailureTextTest, SaysWhyInAFewWords) {
  EXPECT_EQ(FailureText(GetParam().outcome), GetParam().text);
}

// The last argument turns each case's name into part of the test's name, so names must be unique
// and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Reasons, FailureTextTest,
    ::testing::Values(
        FailureTextCase{"Redirected", Redirected("passport.example/login"),
                        "redirected to passport.example/login"},
        FailureTextCase{"RedirectWithoutAddress",
                        PageOutcome::Failed(PageFailure::kRedirectWithoutAddress, 302),
                        "HTTP 302 redirect without an address"},
        FailureTextCase{"PatternLimit", PatternLimit(4718592),
                        "the pattern gave up after 10 000 000 steps; names after byte 4718592 not "
                        "read"}),
    [](const auto& info) { return info.param.name; });

// Everything written to a temporary stream.
std::string ReadAll(std::FILE* stream) {
  // The stream was just written to and stands at its end. C also requires a repositioning call
  // between writing and reading the same stream.
  std::rewind(stream);
  std::string out;
  char buffer[4096];
  // Appends exactly the n bytes read, so a short last block adds nothing stale from the buffer.
  // The loop ends when fread returns 0.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, stream)) > 0;) out.append(buffer, n);
  return out;
}

// The command line's view drives a whole run in this process, which links
// the command line and what lies below it, and no Qt Gui or Widgets.
TEST(CommandLineViewRunTest, WritesThePagesNamesAndSumsUp) {
  constexpr int kMembers = 30;
  // The reply depends only on the page number in the request. With 20 names to a page, 30 members
  // give 20 names on page 1 and 10 on page 2.
  CaptureServer server([](const std::string& request) {
    return CannedReply{HttpResponse(forum::MemberPage(
        forum::NamesOnPage(forum::PageOfRequest(request), kMembers), false, 0))};
  });
  testing::TempDir dir;
  CommandLineOptions options;
  options.forumName = "abc";
  options.pageCount = 2;
  options.atSign = true;
  options.outputFile = QString::fromStdString(dir.Path() + "/names.txt");
  NameOutput output(options.encoding);
  QString error;
  ASSERT_TRUE(output.Open(options.outputFile, false, error)) << error.toStdString();
  std::FILE* progress = std::tmpfile();
  ASSERT_NE(progress, nullptr);
  CommandLineView view(options, output, [] { return false; }, progress);
  const RunEnd end = RunExtraction(
      view, RunSettings{"127.0.0.1:" + std::to_string(server.Port()),
                        [](int& count) { count = 2; }, std::nullopt});
  ASSERT_TRUE(output.Finish(error)) << error.toStdString();

  EXPECT_EQ(end, RunEnd::kCompleted);
  Text expected;
  // The expected text is built with DecoratedName itself, so this checks which names are written,
  // their order and their encoding, not the decoration.
  for (int page : {1, 2})
    for (const Text& name : forum::NamesOnPage(page, kMembers))
      expected += DecoratedName(name, false, true);
  EXPECT_TRUE(dir.Read("names.txt") == GbkToQString(expected).toUtf8().toStdString());
  const std::string said = ReadAll(progress);
  std::fclose(progress);
  EXPECT_NE(said.find("velkaro: 2 pages, 30 names\n"), std::string::npos) << said;
}


// A stop that comes once a page has ended is said as such, with the last
// page whose names are all in the output.
TEST(CommandLineViewRunTest, AStopBetweenPagesNamesTheLastCompletePage) {
  constexpr int kMembers = 60;
  CaptureServer server([](const std::string& request) {
    return CannedReply{HttpResponse(forum::MemberPage(
        forum::NamesOnPage(forum::PageOfRequest(request), kMembers), false, 0))};
  });
  CommandLineOptions options;
  options.forumName = "abc";
  options.pageCount = 3;
  testing::TempDir dir;
  options.outputFile = QString::fromStdString(dir.Path() + "/names.txt");
  NameOutput output(options.encoding);
  QString error;
  ASSERT_TRUE(output.Open(options.outputFile, false, error));
  std::FILE* progress = std::tmpfile();
  ASSERT_NE(progress, nullptr);
  // The stop check needs the view, which does not exist until its constructor returns. The lambda
  // therefore captures this pointer by reference, and it is set before the run starts.
  const CommandLineView* self = nullptr;
  // Turns true once page 1 has delivered its names, which places the stop before page 2 is taken.
  CommandLineView view(
      options, output, [&self] { return self->LastProgress().namesSoFar > 0; }, progress);
  self = &view;
  const RunEnd end = RunExtraction(
      view, RunSettings{"127.0.0.1:" + std::to_string(server.Port()),
                        [](int& count) { count = 3; }, std::nullopt});
  EXPECT_EQ(end, RunEnd::kStopped);
  const std::string said = ReadAll(progress);
  std::fclose(progress);
  // 60 members fill three pages of 20, so a stop after page 1 leaves 20 names.
  EXPECT_NE(said.find("velkaro: stopped after page 1 of 3; 20 names; complete through page 1\n"),
            std::string::npos)
      << said;
}

}  // namespace
}  // namespace velkaro
