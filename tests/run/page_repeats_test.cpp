// Repeated pages: the hash of a page's names, and the run reporting a page
// whose names an earlier page of the same run already listed.
#include "run/name_decoration.h"
#include "run/page_repeats.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>

#include "platform/worker.h"
#include "run/extraction_run.h"
#include "support/forum_pages.h"
#include "support/eventually.h"
#include "support/servers.h"

namespace velkaro {
namespace {

using testing::CannedReply;
using testing::CaptureServer;
using testing::HttpResponse;

// Feeds the names to one NamesHash in list order, so two lists can be compared by a single value
// that depends on order and on where each name ends.
std::uint64_t HashOf(const std::vector<std::string>& names) {
  NamesHash hash;
  for (const std::string& name : names) hash.Add(name);
  return hash.Value();
}

TEST(NamesHashTest, SameNamesInTheSameOrderOnlyGiveTheSameHash) {
  EXPECT_EQ(HashOf({"A", "B"}), HashOf({"A", "B"}));
  EXPECT_NE(HashOf({"A", "B"}), HashOf({"B", "A"}));
  // Both lists join to "abc", so the hash has to take in the boundary between names and not just
  // their bytes.
  EXPECT_NE(HashOf({"ab", "c"}), HashOf({"a", "bc"}));
  // An empty name still counts as a name: one more entry changes the hash even though it adds no
  // characters.
  EXPECT_NE(HashOf({"A"}), HashOf({"A", ""}));
  EXPECT_NE(HashOf({"A", "B"}), HashOf({"A", "B", "A", "B"}));
}

// Record takes a page number, its count of names and their hash, and returns the earlier page with
// that hash, or 0 for none. Hash 11 is first seen on page 1, so pages 3 and 4 both give 1. A count
// of 0 gives 0 whatever the hash.
TEST(PageRepeatsTest, NamesTheFirstEarlierPageAndNeverAPageWithoutNames) {
  PageRepeats repeats;
  EXPECT_EQ(repeats.Record(1, 2, 11), 0);
  EXPECT_EQ(repeats.Record(2, 2, 22), 0);
  EXPECT_EQ(repeats.Record(3, 2, 11), 1);
  EXPECT_EQ(repeats.Record(4, 2, 11), 1) << "the first page with those names, not the last";
  EXPECT_EQ(repeats.Record(5, 0, 33), 0);
  EXPECT_EQ(repeats.Record(6, 0, 33), 0) << "two empty pages are not a repeat";
}

// Keeps what the run reports at each page's end.
class RepeatView : public RunView {
 public:
  Text ForumName() const override { return "abc"; }
  bool IsOptionOn(NameOption) const override { return false; }
  void AppendText(const Text& text) override { output += text; }
  bool ShouldStop() const override { return false; }
  void OnPageStarted(const RunProgress& p) override { startedPages.push_back(p.page); }
  void OnPageEnded(const RunProgress& p, const PageOutcome&) override {
    // A sameAsPage of 0 means no repeat, so only real repeats are kept, as pairs of the page and
    // the earlier page it equals.
    if (p.sameAsPage != 0) repeats.emplace_back(p.page, p.sameAsPage);
  }

  Text output;
  std::vector<std::int64_t> startedPages;
  std::vector<std::pair<std::int64_t, std::int64_t>> repeats;  // page, same as page
};

using Repeats = std::vector<std::pair<std::int64_t, std::int64_t>>;

class RepeatRunTest : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_TRUE(WaitForLiveWorkers(3000)) << "a worker was left behind"; }
  RunEnd Run(const std::string& host, int pages) {
    // stopAtRepeat is read here, so a test must set it before it calls Run.
    RunSettings settings{host, [pages](int& count) { count = pages; }, {}, stopAtRepeat};
    // Without retries, a page that fails, like the empty body of page 6 in a test below, is not
    // asked for again.
    settings.retries = 0;
    return RunExtraction(view, settings);
  }
  // The view is not cleared between runs, so a test that calls Run twice sees the reports of both.
  RepeatView view;
  bool stopAtRepeat = false;
};

// A forum of 100 members (five pages) that serves page 1 again for any page
// past its last, as member lists do.
class LocalForumRepeatTest : public RepeatRunTest {
 protected:
  static constexpr int kMembers = 100;
  static void SetUpTestSuite() {
    // try_files serves the file named by the pn argument and falls back to page 1 when there is
    // none, which is what makes pages past the last repeat it.
    nginx = new testing::NginxServer(
        "    location = /f/like/furank { try_files /forum/$arg_pn.html /forum/1.html; }\n");
    nginx->Dir().Write("www/forum/.keep", "");
    forum::WriteForum(nginx->Root() + "/forum", kMembers, 0);
    // If 6.html stayed, a request for page 6 would find it and never reach the fallback, and a
    // page without names is not a repeat.
    std::remove((nginx->Root() + "/forum/6.html").c_str());  // no empty page after the last
  }
  static void TearDownTestSuite() { delete nginx; }
  static std::string Host() { return "127.0.0.1:" + std::to_string(nginx->Port()); }
  // The text expected for these pages in this order; both name options are false to match
  // RepeatView::IsOptionOn.
  static Text Names(const std::vector<int>& pages) {
    Text out;
    for (int page : pages)
      for (const std::string& name : forum::NamesOnPage(page, kMembers))
        out += DecoratedName(name, false, false);
    return out;
  }
  static testing::NginxServer* nginx;
};
testing::NginxServer* LocalForumRepeatTest::nginx = nullptr;

TEST_F(LocalForumRepeatTest, PagesPastTheLastAreReportedAsPageOneAndStillAppended) {
  EXPECT_EQ(Run(Host(), 7), RunEnd::kCompleted);
  // Page 7 is reported as page 1, not as page 6, though it equals both.
  EXPECT_EQ(view.repeats, (Repeats{{6, 1}, {7, 1}}));
  EXPECT_EQ(view.output, Names({1, 2, 3, 4, 5, 1, 1}));
}

TEST_F(LocalForumRepeatTest, AViewThatStopsAtTheRepeatStartsNoFurtherPage) {
  // The server is shared by the suite, so its log may already hold another test's requests; only
  // the growth from here counts.
  const std::size_t before = nginx->AccessLog().size();
  stopAtRepeat = true;
  EXPECT_EQ(Run(Host(), 9), RunEnd::kStoppedAtRepeat);
  EXPECT_EQ(view.repeats, (Repeats{{6, 1}}));
  EXPECT_EQ(view.startedPages, (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(view.output, Names({1, 2, 3, 4, 5, 1}));
  // Nothing is asked for early either; a request the server got after the
  // run would show here within the wait.
  EXPECT_FALSE(testing::Eventually([&] { return nginx->AccessLog().size() - before > 6; },
                                   std::chrono::milliseconds(300)))
      << "a request for a page after the repeat was sent";
}

TEST_F(RepeatRunTest, OnlyTheSameNamesInOrderRepeatNeverAnEmptyOrFailedPage) {
  // Page 6 has no entry because the handler answers it before the lookup; at() would throw for it.
  // Page 3 joins to the same letters as page 1 but is one name, and page 10 matches pages 1 and 7
  // and must report 1.
  const std::map<int, std::vector<std::string>> served = {
      {1, {"A", "B"}}, {2, {"B", "A"}}, {3, {"AB"}}, {4, {}},         {5, {}},
      {7, {"A", "B"}}, {8, {"B", "A"}}, {9, {"C"}},  {10, {"A", "B"}}};
  CaptureServer server([&served](const std::string& request) {
    const int page = forum::PageOfRequest(request);
    if (page == 6) return CannedReply{HttpResponse("")};  // failed: empty body
    return CannedReply{HttpResponse(forum::MemberPage(served.at(page), false, 0))};
  });
  EXPECT_EQ(Run("127.0.0.1:" + std::to_string(server.Port()), 10), RunEnd::kCompleted);
  EXPECT_EQ(view.repeats, (Repeats{{7, 1}, {8, 2}, {10, 1}}));
}

TEST_F(RepeatRunTest, EachRunStartsWithoutEarlierPages) {
  CaptureServer server([](const std::string&) {
    return CannedReply{HttpResponse(forum::MemberPage({"A"}, false, 0))};
  });
  const std::string host = "127.0.0.1:" + std::to_string(server.Port());
  (void)Run(host, 1);
  (void)Run(host, 2);
  // Had the first run's pages been remembered, page 1 of the second run would be reported too,
  // giving {1, 1} ahead of {2, 1}.
  EXPECT_EQ(view.repeats, (Repeats{{2, 1}}));
}

}  // namespace
}  // namespace velkaro
