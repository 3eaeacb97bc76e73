// The run on a small fake view against servers on loopback: the order of
// what it reads and reports, the names it hands over, failed pages, stops.
#include "run/extraction_run.h"
#include "run/name_decoration.h"

#include <gtest/gtest.h>

#include <QTimer>
#include <cstdlib>
#include <deque>

#include "platform/uptime.h"
#include "platform/worker.h"
#include "support/forum_pages.h"
#include "support/page_faults.h"
#include "support/servers.h"
#include "web/request_worker.h"

namespace velkaro {
namespace {

using testing::CannedReply;
using testing::CaptureServer;
using testing::HttpResponse;

constexpr int kMembers = 100;  // five full pages; page 6 lists nobody

// The false picks lower-case attributes; the UpperCaseAttribute case below passes true there
// instead.
std::string SmallPage(const std::vector<std::string>& names) {
  return forum::MemberPage(names, false, 0);
}

// Expected text is built with DecoratedName itself, so tests using it check which names got which
// options, not what the decoration looks like. The literals such as "A  B  C  " pin the plain
// form: the name and two spaces.
Text Decorated(const std::vector<std::string>& names, bool lineBreak = false, bool atSign = false) {
  Text out;
  for (const std::string& name : names) out += DecoratedName(name, lineBreak, atSign);
  return out;
}

// Both options stay off here, so it fits runs that leave the view's boxes alone. Pages are joined
// in the order given, with nothing between them.
Text ForumPages(const std::vector<int>& pages) {
  Text out;
  for (int page : pages) out += Decorated(forum::NamesOnPage(page, kMembers));
  return out;
}

// Records every call but ShouldStop, whose count depends on the wait's wake-ups.
class FakeView : public RunView {
 public:
  Text ForumName() const override {
    log.push_back("forum");
    return forumName;
  }
  bool IsOptionOn(NameOption option) const override {
    // Each read is logged as "lb" or "at", so a test can see when and how often the run asks for
    // an option.
    const bool lineBreakRead = option == NameOption::kLineBreak;
    log.push_back(lineBreakRead ? "lb" : "at");
    // The && keeps at-sign reads out of the count. The box is ticked before the return, so the
    // read that reaches the number already answers true. The default 0 matches no read, because
    // the counter is raised to 1 before the first comparison.
    if (lineBreakRead && ++lineBreakReads == tickLineBreakAtRead) lineBreak = true;
    return lineBreakRead ? lineBreak : atSign;
  }
  void AppendText(const Text& text) override {
    log.push_back("append");
    output += text;
  }
  // An unset stopWhen means the run is not asked to stop; calling an empty std::function would
  // throw.
  bool ShouldStop() const override { return stopWhen && stopWhen(); }
  void OnRunStarted(const RunProgress& p) override {
    log.push_back("run+ " + std::to_string(p.pageCount));
  }
  void OnPageStarted(const RunProgress& p) override {
    log.push_back("page+ " + std::to_string(p.page) + "/" + std::to_string(p.pageCount));
  }
  // The entry reads page, names on that page, names so far: "page- 2 1/3 fetched" is page 2 with
  // one name, three in all.
  void OnPageEnded(const RunProgress& p, const PageOutcome& outcome) override {
    log.push_back("page- " + std::to_string(p.page) + " " + std::to_string(p.namesOnPage) + "/" +
                  std::to_string(p.namesSoFar) + (outcome.failed ? " failed" : " fetched"));
    // The run's list grows as pages fail, so the copy taken at the last page end holds the
    // failures of the whole run.
    failedPages = p.failedPages;
    outcomes.push_back(outcome);
  }
  void OnRunEnded(const RunProgress& p, RunEnd end) override {
    log.push_back(std::string("run- ") + (end == RunEnd::kCompleted ? "completed" : "stopped") +
                  " " + std::to_string(p.namesSoFar));
  }

  Text forumName = "abc";
  // Mutable because RunView's reading methods are const, while this fake ticks its box, counts and
  // logs inside them.
  mutable bool lineBreak = false;
  bool atSign = false;
  int tickLineBreakAtRead = 0;  // checks the line-break box on this read (1-based)
  std::function<bool()> stopWhen;
  mutable int lineBreakReads = 0;
  mutable std::vector<std::string> log;
  std::vector<std::int64_t> failedPages;
  std::vector<PageOutcome> outcomes;
  Text output;
};

class RunTest : public ::testing::Test {
 protected:
  // Checked after each test, so a request worker that outlives its run fails the test that started
  // it, not a later one.
  void TearDown() override { EXPECT_TRUE(WaitForLiveWorkers(3000)) << "a worker was left behind"; }

  // A run of `pages` pages that asks no failed page again, unless told to.
  RunEnd Run(const CaptureServer& server, int pages, std::optional<int> timeoutSeconds = {},
             int retries = 0) {
    // The page count is given through a callback that writes into the run's own variable.
    // Capturing pages by value keeps the callback independent of this call's arguments.
    RunSettings settings{"127.0.0.1:" + std::to_string(server.Port()),
                         [pages](int& count) { count = pages; }, timeoutSeconds};
    // With no retries a failed page costs one request, which keeps the tests' request counts exact
    // and their failures quick.
    settings.retries = retries;
    return RunExtraction(view, settings);
  }

  FakeView view;
};

// Options are read afresh for each name, line break first, yet a page's names are appended in one
// go: page 1 has two names, so "lb", "at" come twice before its single "append". The second
// "forum" belongs to page 2's request, which goes out before page 1's names are decorated.
TEST_F(RunTest, ReadsAndReportsInOrderAndAppendsEachPageOnce) {
  CaptureServer server([](const std::string& request) {
    return CannedReply{HttpResponse(SmallPage(forum::PageOfRequest(request) == 1
                                                  ? std::vector<std::string>{"A", "B"}
                                                  : std::vector<std::string>{"C"}))};
  });
  EXPECT_EQ(Run(server, 2), RunEnd::kCompleted);
  EXPECT_EQ(view.log,
            (std::vector<std::string>{"run+ 2", "page+ 1/2", "forum", "forum", "lb", "at", "lb",
                                      "at", "append", "page- 1 2/2 fetched", "page+ 2/2", "lb",
                                      "at", "append", "page- 2 1/3 fetched", "run- completed 3"}))
      << "page 2's forum name is read, and its request sent, as soon as page 1 has arrived";
  EXPECT_EQ(view.output, "A  B  C  ");
}

// Page 2's request leaves with the old name when page 1 arrives. The name changes at 150 ms while
// page 2's answer is held back for 400 ms, so page 3's request is the first to be built from the
// new one.
TEST_F(RunTest, ForumNameChangedDuringAPageIsUsedFromTheNextPage) {
  CaptureServer server([](const std::string& request) {
    const int delayMs = forum::PageOfRequest(request) == 2 ? 400 : 0;
    return CannedReply{HttpResponse(SmallPage({"A"})), delayMs};
  });
  // The test thread is blocked inside Run, so this timer can fire only because the run lets events
  // through while it waits for a page.
  QTimer::singleShot(150, [this] { view.forumName = "xyz"; });  // while page 2 is awaited
  EXPECT_EQ(Run(server, 3), RunEnd::kCompleted);
  std::vector<std::string> lines;
  for (const std::string& request : server.Requests())
    lines.push_back(request.substr(0, request.find(" HTTP/")));
  // The forum name is sent percent-encoded byte by byte, letters included: "abc" is %61%62%63 and
  // "xyz" is %78%79%7A.
  EXPECT_EQ(lines, (std::vector<std::string>{"GET /f/like/furank?kw=%61%62%63&pn=1",
                                             "GET /f/like/furank?kw=%61%62%63&pn=2",
                                             "GET /f/like/furank?kw=%78%79%7A&pn=3"}));
}

TEST_F(RunTest, StopSaidWhenAPageEndsAbandonsTheNextPageAlreadyAsked) {
  CaptureServer server([](const std::string& request) {
    if (forum::PageOfRequest(request) == 2) return CannedReply{"", -1};  // never answers
    return CannedReply{HttpResponse(SmallPage({"A"}))};
  });
  // Turns true once page 1's names are appended. Page 2 has already been requested by then, so the
  // run must drop a request that is under way.
  view.stopWhen = [this] {
    return !view.output.empty();
  };
  const std::int64_t start = UptimeMs();
  EXPECT_EQ(Run(server, 3), RunEnd::kStopped);
  EXPECT_LT(UptimeMs() - start, 10000) << "page 2's time limit (60 s) ended the run";
  EXPECT_EQ(view.output, "A  ");
  EXPECT_EQ(view.log.back(), "run- stopped 1");
  // The run can return before the abandoned worker has finished. This longer wait comes first, so
  // TearDown's shorter one is not what decides.
  EXPECT_TRUE(WaitForLiveWorkers(10000)) << "page 2's worker still waits for the silent server";
}

TEST_F(RunTest, BoxTickedMidRunDecoratesOnlyTheNamesAfterIt) {
  CaptureServer server([](const std::string& request) {
    return CannedReply{
        HttpResponse(SmallPage(forum::NamesOnPage(forum::PageOfRequest(request), kMembers)))};
  });
  view.atSign = true;
  // Page 1 has 20 names and so uses reads 1 to 20; reads 21 to 24 are page 2's first four names,
  // and read 25 ticks the box for the fifth.
  view.tickLineBreakAtRead = 25;  // the fifth name of page 2
  (void)Run(server, 2);
  const auto page1 = forum::NamesOnPage(1, kMembers), page2 = forum::NamesOnPage(2, kMembers);
  // The at sign is on throughout, so the line break is the one difference between the three parts,
  // and it starts at index 4 of page 2.
  EXPECT_EQ(view.output, Decorated(page1, false, true) +
                             Decorated({page2.begin(), page2.begin() + 4}, false, true) +
                             Decorated({page2.begin() + 4, page2.end()}, true, true));
}

struct PageCase {
  std::string name;
  std::string body;  // served for page 1
  Text expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in its messages
// instead of the struct's raw bytes.
void PrintTo(const PageCase& c, std::ostream* os) {
  *os << c.name;
}

class PageContentTest : public RunTest, public ::testing::WithParamInterface<PageCase> {};

TEST_P(PageContentTest, AppendsExactlyTheNamesFound) {
  CaptureServer server(
      [](const std::string&) { return CannedReply{HttpResponse(GetParam().body)}; });
  (void)Run(server, 1);
  EXPECT_EQ(view.output, GetParam().expected);
  // Holds for the page without names too: finding nobody is not a failure.
  EXPECT_EQ(view.failedPages, std::vector<std::int64_t>{});
}

// An empty name still gets its two spaces, hence "  B  ". The zero byte is added as a char to a
// std::string, since a plain literal would be cut there on conversion; the name after it is not
// read. Markup, entities and GBK bytes inside a name come out just as they were served.
INSTANTIATE_TEST_SUITE_P(
    Pages, PageContentTest,
    ::testing::Values(
        PageCase{"EmptySecondGroup", "<a username=\"x\"></a><a username=\"y\">B</a>", "  B  "},
        PageCase{"ZeroByteEndsThePage",
                 std::string("<a username=\"a\">A</a>") + '\0' + "<a username=\"b\">B</a>", "A  "},
        PageCase{"NoNames", SmallPage({}), ""},
        PageCase{"UpperCaseAttribute", forum::MemberPage({"A", "B"}, true, 0), "A  B  "},
        PageCase{"NameWithMarkupAndGbk", "<a username=\"x\">\xCC\xF9<b>&amp;</a>",
                 "\xCC\xF9<b>&amp;  "}),
    [](const auto& info) { return info.param.name; });

TEST_F(RunTest, EmptyForumNameIsFetchedAsAnEmptyValue) {
  CaptureServer server([](const std::string&) { return CannedReply{HttpResponse(SmallPage({}))}; });
  view.forumName = "";
  (void)Run(server, 1);
  // An assertion that ends the test, because the next line indexes the first request.
  ASSERT_EQ(server.Requests().size(), 1u);
  // rfind with position 0 tests for a prefix: kw must be present with nothing after its equals
  // sign, not left out.
  EXPECT_EQ(server.Requests()[0].rfind("GET /f/like/furank?kw=&pn=1 HTTP/1.1\r\n", 0), 0u);
}

TEST_F(RunTest, FailedPagesAddNothingAreReportedAndTheRunGoesOn) {
  CaptureServer server([](const std::string& request) {
    const std::string page =
        HttpResponse(SmallPage(forum::NamesOnPage(forum::PageOfRequest(request), kMembers)));
    switch (forum::PageOfRequest(request)) {
      case 2:
        return CannedReply{"", -1};  // never answers: time-out
      case 3:
        return CannedReply{page, 0, 0};  // reset at once
      case 4:
        return CannedReply{HttpResponse("")};  // empty body
      case 6:
        return CannedReply{HttpResponse(SmallPage({}))};  // past the last page: not a failure
      default:
        return CannedReply{page};
    }
  });
  // The one-second time limit lets the silent page 2 fail quickly. Pages 5 and 6 show that the run
  // goes on after three failures in a row.
  EXPECT_EQ(Run(server, 6, 1), RunEnd::kCompleted);
  EXPECT_EQ(view.output, ForumPages({1, 5}));
  EXPECT_EQ(view.failedPages, (std::vector<std::int64_t>{2, 3, 4}));
  // Pages 1 and 5 give 20 names each, and the empty page 6 adds none.
  EXPECT_EQ(view.log.back(), "run- completed 40");
}

TEST_F(RunTest, RefusedHostFailsEveryPage) {
  RunSettings settings{"127.0.0.1:" + std::to_string(testing::FreePort()),
                       [](int& count) { count = 2; }, std::nullopt};
  settings.retries = 0;
  // A run whose pages all failed still ends as completed; the failures show in the list and the
  // outcomes, not in the end value.
  EXPECT_EQ(RunExtraction(view, settings), RunEnd::kCompleted);
  EXPECT_EQ(view.output, "");
  EXPECT_EQ(view.failedPages, (std::vector<std::int64_t>{1, 2}));
  ASSERT_FALSE(view.outcomes.empty());
  EXPECT_EQ(view.outcomes[0].failure, PageFailure::kRefused);
}

struct FaultCase {
  std::string name;
  testing::PageFault fault;
  PageFailure failure;
  // The status that came with the answer, even if the body then failed: 200 for a body cut short
  // or over the cap, 0 when the time limit passed without an answer.
  int httpStatus;
};

void PrintTo(const FaultCase& c, std::ostream* os) {
  *os << c.name;
}

class PageFaultRunTest : public RunTest, public ::testing::WithParamInterface<FaultCase> {
 protected:
  // A small cap lets the OverCap case go past it with little data. The ordinary pages 1 and 3 have
  // to stay below it, as the test expects them whole.
  void SetUp() override { SetBodyCapForTests(testing::kTestBodyCap); }
  // The cap is kept outside the fixture, so it must be put back or later tests would run with it.
  // The base's worker check has to be called by hand, since this override replaces it.
  void TearDown() override {
    SetBodyCapForTests(0);
    RunTest::TearDown();
  }
};

TEST_P(PageFaultRunTest, AFailedPageAddsNoneOfItsNamesAndSaysWhy) {
  const FaultCase& c = GetParam();
  CaptureServer server([&c](const std::string& request) {
    const int page = forum::PageOfRequest(request);
    const std::string body = SmallPage(forum::NamesOnPage(page, kMembers));
    // The faulty reply is made from a body with real names, so a run that kept part of a failed
    // page would show them in the output.
    return page == 2 ? FaultyReply(c.fault, body) : CannedReply{HttpResponse(body)};
  });
  EXPECT_EQ(Run(server, 3, testing::kTestPageTimeoutSeconds), RunEnd::kCompleted);
  EXPECT_EQ(view.output, ForumPages({1, 3})) << "none of page 2's names, not even some";
  EXPECT_EQ(view.failedPages, std::vector<std::int64_t>{2});
  // With no retries and no stop, outcome i belongs to page i + 1, so index 1 below is the faulty
  // page.
  ASSERT_EQ(view.outcomes.size(), 3u);
  EXPECT_TRUE(view.outcomes[1].failed);
  EXPECT_EQ(view.outcomes[1].failure, c.failure);
  EXPECT_EQ(view.outcomes[1].httpStatus, c.httpStatus);
  EXPECT_FALSE(view.outcomes[0].failed || view.outcomes[2].failed);
  EXPECT_EQ(view.outcomes[0].httpStatus, 200);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, PageFaultRunTest,
    ::testing::Values(
        FaultCase{"NotFound", testing::PageFault::kNotFound, PageFailure::kHttpStatus, 404},
        FaultCase{"ServerError", testing::PageFault::kServerError, PageFailure::kHttpStatus, 500},
        FaultCase{"CutShort", testing::PageFault::kCutShort, PageFailure::kCutShort, 200},
        FaultCase{"OverCap", testing::PageFault::kOverCap, PageFailure::kOverCap, 200},
        FaultCase{"TimedOut", testing::PageFault::kTimedOut, PageFailure::kTimedOut, 0}),
    [](const auto& info) { return info.param.name; });

// The parameter is what the count callback answers; nullopt means that it leaves the count
// untouched.
class NoPageTest : public RunTest, public ::testing::WithParamInterface<std::optional<int>> {};

TEST_P(NoPageTest, NothingIsFetchedAndTheRunStillStartsAndEnds) {
  CaptureServer server(
      [](const std::string&) { return CannedReply{HttpResponse(SmallPage({"A"}))}; });
  const std::optional<int> answer = GetParam();
  (void)RunExtraction(view, RunSettings{"127.0.0.1:" + std::to_string(server.Port()),
                                        [answer](int& count) {
                                          if (answer) count = *answer;
                                        },
                                        std::nullopt});
  EXPECT_EQ(server.Requests().size(), 0u);
  // The count is reported as given: -2 shows up as "run+ -2" and is not raised to 0. An untouched
  // count is reported as 0.
  EXPECT_EQ(view.log, (std::vector<std::string>{"run+ " + std::to_string(answer.value_or(0)),
                                                "run- completed 0"}));
}

// GoogleTest allows only letters, digits and underscores in such names, so the values are spelled
// out.
INSTANTIATE_TEST_SUITE_P(Answers, NoPageTest, ::testing::Values(std::nullopt, 0, -2),
                         [](const auto& info) {
                           return !info.param        ? std::string("Cancel")
                                  : *info.param == 0 ? std::string("Zero")
                                                     : std::string("MinusTwo");
                         });

TEST_F(RunTest, StopDuringAPageAbandonsItAtOnceAndKeepsWhatCameBefore) {
  CaptureServer server([](const std::string& request) {
    if (forum::PageOfRequest(request) == 2) return CannedReply{"", -1};
    return CannedReply{HttpResponse(SmallPage({"A"}))};
  });
  bool stop = false;
  view.stopWhen = [&stop] {
    return stop;
  };
  // By 300 ms page 1 is done and the run waits for the silent page 2, so the stop has to be
  // noticed during the wait, not between pages.
  QTimer::singleShot(300, [&stop] { stop = true; });
  const std::int64_t start = UptimeMs();
  EXPECT_EQ(Run(server, 3), RunEnd::kStopped);
  EXPECT_LT(UptimeMs() - start, 10000) << "page 2's time limit (60 s) ended the run";
  EXPECT_EQ(view.output, "A  ");
  // Pages 1 and 2; the stop leaves no request for page 3.
  EXPECT_EQ(server.Requests().size(), 2u);
  EXPECT_EQ(view.log.back(), "run- stopped 1");
  EXPECT_EQ(view.log[view.log.size() - 2], "page+ 2/3") << "the abandoned page has no end";
}

TEST_F(RunTest, StopBeforeThePageRequestsNothing) {
  CaptureServer server(
      [](const std::string&) { return CannedReply{HttpResponse(SmallPage({"A"}))}; });
  view.stopWhen = [] {
    return true;
  };
  EXPECT_EQ(Run(server, 2), RunEnd::kStopped);
  EXPECT_EQ(server.Requests().size(), 0u);
  // The forum name is read before the stop is looked at, but nothing is sent: "forum" is logged
  // and the server sees no request.
  EXPECT_EQ(view.log, (std::vector<std::string>{"run+ 2", "page+ 1/2", "forum", "run- stopped 0"}));
}

TEST_F(RunTest, NestedRunReportsItsOwnProgressInsideTheOuterPage) {
  std::atomic<int> served{0};
  CaptureServer server([&](const std::string&) {
    // Only the first request, the outer run's, is held back for 400 ms. The nested run's request
    // gets its answer at once.
    return CannedReply{HttpResponse(SmallPage({"A"})), served++ == 0 ? 400 : 0};
  });
  const RunSettings nested{"127.0.0.1:" + std::to_string(server.Port()),
                           [](int& count) { count = 1; }, std::nullopt};
  // Fires while the outer run waits, so the nested run goes from start to end inside this callback
  // before the outer one can go on.
  QTimer::singleShot(100, [&] { (void)RunExtraction(view, nested); });
  (void)Run(server, 1);
  std::vector<std::string> progress;
  // Drops the forum, option and append entries, leaving just the progress lines of both runs.
  for (const std::string& entry : view.log)
    if (entry.rfind("run", 0) == 0 || entry.rfind("page", 0) == 0) progress.push_back(entry);
  // Both runs count one name so far, not two, although they share the view: each keeps its own
  // progress.
  EXPECT_EQ(progress, (std::vector<std::string>{"run+ 1", "page+ 1/1", "run+ 1", "page+ 1/1",
                                                "page- 1 1/1 fetched", "run- completed 1",
                                                "page- 1 1/1 fetched", "run- completed 1"}));
  EXPECT_EQ(view.output, "A  A  ");
}

}  // namespace
}  // namespace velkaro
