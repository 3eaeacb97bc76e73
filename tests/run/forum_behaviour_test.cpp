// The run against a forum that behaves as the real one does under a
// crawler: verification pages, failures that pass, pacing, its own page
// count, and runs that continue from a later page.
#include <gtest/gtest.h>

#include <QTimer>

#include "platform/uptime.h"
#include "platform/worker.h"
#include "run/extraction_run.h"
#include "support/acting_forum.h"
#include "support/expected_names.h"
#include "support/forum_pages.h"
#include "text/code_pages.h"

namespace velkaro {
namespace {

using testing::ActingForum;
using testing::BlockForm;
using testing::CannedReply;
using testing::HttpResponse;

constexpr int kMembers = 200;  // ten full pages

// Keeps what the run hands over and reports.
class ForumView : public RunView {
 public:
  Text ForumName() const override { return "abc"; }
  // With both options off the output is the plain names, the form NamesOf is compared with.
  bool IsOptionOn(NameOption) const override { return false; }
  void AppendText(const Text& text) override { output += text; }
  bool ShouldStop() const override { return stopWhen && stopWhen(); }
  void OnRunStarted(const RunProgress& p) override { startCount = p.pageCount; }
  void OnPageEnded(const RunProgress& p, const PageOutcome& outcome) override {
    // One entry for each page that ended, not for each try; failed tries that are followed by
    // another go to retries instead.
    ended.emplace_back(p.page, outcome);
    // Overwritten at each page end and once more at the run's end, so after the run it holds the
    // final totals.
    last = p;
  }
  void OnPageRetrying(const RunProgress& p, const PageRetry& retry) override {
    retries.emplace_back(p.page, retry);
  }
  void OnRunEnded(const RunProgress& p, RunEnd) override { last = p; }

  std::function<bool()> stopWhen;
  Text output;
  // Starts at -1 so that a reported count of 0 differs from a run that never reported its start.
  int startCount = -1;
  std::vector<std::pair<std::int64_t, PageOutcome>> ended;
  std::vector<std::pair<std::int64_t, PageRetry>> retries;
  RunProgress last;
};

Text NamesOf(const std::vector<int>& pages) {
  return testing::ExpectedNames(pages, kMembers);
}

class ForumBehaviourTest : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_TRUE(WaitForLiveWorkers(3000)) << "a worker was left behind"; }

  // The number of retries is left at its default, and the tests below count on that being two:
  // three tries in all.
  RunSettings Settings(const ActingForum& forum, int pages) {
    RunSettings settings{forum.Host(), [pages](int& count) { count = pages; }, std::nullopt};
    // A short first wait keeps the retry tests quick while still being long enough to measure.
    settings.firstRetryWaitMs = kFirstWaitMs;
    return settings;
  }

  static constexpr std::int64_t kFirstWaitMs = 200;
  ForumView view;
};

class BlockTest : public ForumBehaviourTest, public ::testing::WithParamInterface<BlockForm> {};

// Since the next page is normally asked for as soon as one has arrived, the run must recognise the
// block before sending that request. The list ending in 4 proves both this and that blocks are not
// retried.
TEST_P(BlockTest, AVerificationPageStopsTheRunThereKeepingEveryNameBeforeIt) {
  constexpr int kBlockedPage = 4;
  // The handler needs the forum's port, which exists only once the forum is built. It holds a
  // reference to this pointer, which must be set before the run sends its first request.
  ActingForum* self = nullptr;
  ActingForum forum([&self](int page, int) {
    // Page 5 and later are blocked too, so a run that went on would not be caught by its output;
    // the list of pages asked catches it.
    if (page >= kBlockedPage) return ActingForum::Block(GetParam(), self->Port());
    return ActingForum::MemberPage(page, kMembers);
  });
  self = &forum;
  EXPECT_EQ(RunExtraction(view, Settings(forum, 9)), RunEnd::kBlocked);
  EXPECT_EQ(view.output, NamesOf({1, 2, 3})) << "no text of the verification page is a name";
  EXPECT_EQ(forum.PagesAsked(), (std::vector<int>{1, 2, 3, 4}))
      << "no request past the blocked page, and it is never asked again";
  ASSERT_FALSE(view.ended.empty());
  EXPECT_EQ(view.ended.back().first, kBlockedPage);
  EXPECT_TRUE(view.ended.back().second.blocked);
  EXPECT_TRUE(view.retries.empty());
  // The blocked page does not count as complete, so a later run could take up again at page 4.
  EXPECT_EQ(view.last.lastCompletePage, 3);
  EXPECT_TRUE(view.last.failedPages.empty()) << "a block is not a failed page";
}

INSTANTIATE_TEST_SUITE_P(Forms, BlockTest,
                         ::testing::Values(BlockForm::kRedirectToCaptcha,
                                           BlockForm::kForbiddenTitled, BlockForm::kOkTitled),
                         [](const auto& info) {
                           switch (info.param) {
                             case BlockForm::kRedirectToCaptcha:
                               return std::string("Redirect");
                             case BlockForm::kForbiddenTitled:
                               return std::string("Forbidden");
                             // Leaves the switch for the return below it, which gives the function
                             // a value on each path.
                             case BlockForm::kOkTitled:
                               break;
                           }
                           return std::string("OkTitled");
                         });

// Answers to page 2 that are not the member page asked for, in the forms
// the forum and the path to it use: each is a block or a failed page with
// its reason, never a page of no names. The requests a redirect leads to
// carry page 2's address in their Referer, so the forum takes them for
// page 2 asked again: `page2` gets how often it was asked.
struct SignalCase {
  std::string name;
  std::function<CannedReply(int port, int timesAsked)> page2;
  // When true, the test compares only the block and the output, so failure and redirectedTo are
  // just placeholders in those cases.
  bool blocked;
  PageFailure failure;
  std::string redirectedTo;  // for kRedirected
};

void PrintTo(const SignalCase& c, std::ostream* os) {
  *os << c.name;
}

// The connection stays open for the request the redirect leads to, as a
// server that keeps connections alive does.
CannedReply RedirectTo(const std::string& location) {
  // The Location line brings its own line end, because the second argument is put among the
  // headers as it stands.
  CannedReply reply{HttpResponse("", "Location: " + location + "\r\n", "302 Found")};
  reply.keepOpen = true;
  return reply;
}

// Declares UTF-8 because the titles in this file are UTF-8 literals, while the forum's member
// pages are GBK.
CannedReply PlainPage(const std::string& html) {
  return CannedReply{HttpResponse(html, "Content-Type: text/html; charset=utf-8\r\n")};
}

class SignalTest : public ForumBehaviourTest, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(SignalTest, AnAnswerOtherThanTheMemberPageIsABlockOrAFailedPage) {
  const SignalCase& c = GetParam();
  ActingForum* self = nullptr;
  ActingForum forum([&](int page, int times) {
    // Only page 2 is replaced. Page 3 is a good page, so its names in the output or their absence
    // tell a failed page from a block.
    if (page == 2) return c.page2(self->Port(), times);
    return ActingForum::MemberPage(page, kMembers);
  });
  self = &forum;
  const RunEnd end = RunExtraction(view, Settings(forum, 3));
  // Ends the test if the run stopped before page 2, as the next line reads the second entry.
  ASSERT_GE(view.ended.size(), 2u);
  const PageOutcome& outcome = view.ended[1].second;
  // A block ends the run at page 2, so page 3's names must be missing; a failed page is skipped
  // and page 3 is read.
  if (c.blocked) {
    EXPECT_EQ(end, RunEnd::kBlocked);
    EXPECT_TRUE(outcome.blocked);
    EXPECT_EQ(view.output, NamesOf({1}));
    return;
  }
  EXPECT_EQ(end, RunEnd::kCompleted);
  EXPECT_FALSE(outcome.blocked);
  EXPECT_TRUE(outcome.failed);
  EXPECT_EQ(outcome.failure, c.failure);
  EXPECT_EQ(outcome.redirectedTo, c.redirectedTo);
  EXPECT_EQ(view.last.failedPages, std::vector<std::int64_t>{2});
  EXPECT_EQ(view.output, NamesOf({1, 3}));
}

INSTANTIATE_TEST_SUITE_P(
    Answers, SignalTest,
    ::testing::Values(
        SignalCase{"RedirectToALoginPage",
                   [](int port, int times) {
                     if (times == 1)
                       return RedirectTo("http://127.0.0.1:" + std::to_string(port) +
                                         "/passport/login?tpl=tb&u=x");
                     return PlainPage("<html><head><title>登录</title></head></html>");
                   },
                   false, PageFailure::kRedirected, "127.0.0.1/passport/login"},
        SignalCase{"RedirectChainEndingElsewhere",
                   [](int, int times) {
                     // Two redirects with relative addresses, then a page with status 200. The
                     // address reported is where the chain ended, not its first hop, and without
                     // "?id=1#top".
                     if (times == 1) return RedirectTo("/jump?to=home");
                     if (times == 2) return RedirectTo("/home/main?id=1#top");
                     return PlainPage("<html><head><title>首页</title></head></html>");
                   },
                   false, PageFailure::kRedirected, "127.0.0.1/home/main"},
        SignalCase{"RedirectWithoutAnAddress",
                   [](int, int) { return CannedReply{HttpResponse("", "", "302 Found")}; }, false,
                   PageFailure::kRedirectWithoutAddress, ""},
        SignalCase{"MetaRefreshToAVerificationAddress",
                   [](int, int) {
                     // The status is 200 and the body holds a link shaped like a member's. The
                     // block must be seen before names are taken, or "spy" would reach the output.
                     return PlainPage(
                         "<html><head><meta http-equiv=\"refresh\" content=\"0;url=https://"
                         "wappass.baidu.com/static/captcha/tuxing.html?ak=1\"></head><body>"
                         "<a username=\"spy\">spy</a></body></html>");
                   },
                   true, PageFailure::kNone, ""},
        SignalCase{"ScriptToAVerificationAddress",
                   [](int, int) {
                     // Here the address stands only in script text, with no redirect status and no
                     // refresh tag to give it away.
                     return PlainPage(
                         "<html><head><script>location.href=\"https://wappass.baidu.com/static/"
                         "captcha/tuxing.html\";</script></head><body></body></html>");
                   },
                   true, PageFailure::kNone, ""}),
    [](const auto& info) { return info.param.name; });

// A member page that lists nobody is no failure, but the run says so.
TEST_F(ForumBehaviourTest, AMemberPageWithoutMembersIsNoted) {
  ActingForum forum([](int page, int) {
    if (page == 2) return CannedReply{HttpResponse(forum::MemberPage({}, false, 0))};
    return ActingForum::MemberPage(page, kMembers);
  });
  EXPECT_EQ(RunExtraction(view, Settings(forum, 3)), RunEnd::kCompleted);
  EXPECT_EQ(view.output, NamesOf({1, 3}));
  // Such a page has a list of its own. It is not among the failed pages, and it counts as
  // complete, so lastCompletePage still reaches 3.
  EXPECT_EQ(view.last.pagesWithoutMembers, std::vector<std::int64_t>{2});
  EXPECT_TRUE(view.last.failedPages.empty());
  EXPECT_EQ(view.last.lastCompletePage, 3);
}

// Page 2 fails on tries 1 and 2 and succeeds on try 3, the last one allowed. Page 3 is not asked
// for until page 2 is settled.
TEST_F(ForumBehaviourTest, ServerErrorsThatPassGiveThePageAfterGrowingWaits) {
  ActingForum forum([](int page, int times) {
    if (page == 2 && times <= 2)
      return CannedReply{HttpResponse("busy", "", "500 Internal Server Error")};
    return ActingForum::MemberPage(page, kMembers);
  });
  EXPECT_EQ(RunExtraction(view, Settings(forum, 3)), RunEnd::kCompleted);
  EXPECT_EQ(view.output, NamesOf({1, 2, 3}));
  EXPECT_EQ(forum.PagesAsked(), (std::vector<int>{1, 2, 2, 2, 3}));
  const std::vector<std::int64_t> gaps = forum.GapsBetweenTriesOf(2);
  ASSERT_EQ(gaps.size(), 2u);
  EXPECT_GE(gaps[0], kFirstWaitMs);
  // The wait doubles: at least 200 ms before the second try and at least 400 ms before the third.
  EXPECT_GE(gaps[1], 2 * kFirstWaitMs);
  // The two lower bounds alone would also accept gaps of 500 and 450 ms, so the growth is checked
  // by itself.
  EXPECT_GT(gaps[1], gaps[0]);
  ASSERT_EQ(view.retries.size(), 2u);
  // nextTry is the number of the try about to come, counted from 1: the first retry is try 2.
  // tries is the total allowed, one first try plus two retries.
  EXPECT_EQ(view.retries[0].second.nextTry, 2);
  EXPECT_EQ(view.retries[1].second.nextTry, 3);
  EXPECT_EQ(view.retries[1].second.tries, 3);
  EXPECT_EQ(view.retries[0].second.failure.httpStatus, 500);
  EXPECT_TRUE(view.last.failedPages.empty());
  EXPECT_EQ(view.last.lastCompletePage, 3);
}

struct RetryCase {
  std::string name;
  // Gets the correct member page, so a case can send good names under an error status and show
  // that they are not used.
  std::function<CannedReply(const std::string& page)> failure;  // the page's first answers
  // Answers after this many are good. A value above the tries allowed, such as 9, means that the
  // page never recovers.
  int answersThatFail;
  int retries;
  std::vector<int> pagesAsked;
  bool pageFails;
};

void PrintTo(const RetryCase& c, std::ostream* os) {
  *os << c.name;
}

class RetryTest : public ForumBehaviourTest, public ::testing::WithParamInterface<RetryCase> {};

TEST_P(RetryTest, OnlyFailuresThatMayPassAreAskedAgainAsOftenAsAllowed) {
  const RetryCase& c = GetParam();
  ActingForum forum([&c](int page, int times) {
    if (page == 2 && times <= c.answersThatFail)
      return c.failure(forum::MemberPage(forum::NamesOnPage(page, kMembers), false, 0));
    return ActingForum::MemberPage(page, kMembers);
  });
  RunSettings settings = Settings(forum, 3);
  settings.retries = c.retries;
  EXPECT_EQ(RunExtraction(view, settings), RunEnd::kCompleted);
  EXPECT_EQ(forum.PagesAsked(), c.pagesAsked);
  EXPECT_EQ(view.output, c.pageFails ? NamesOf({1, 3}) : NamesOf({1, 2, 3}));
  EXPECT_EQ(view.last.failedPages,
            c.pageFails ? std::vector<std::int64_t>{2} : std::vector<std::int64_t>{});
  // When page 2 fails this stays at 1 even though page 3 was read: it marks the end of the
  // unbroken stretch of pages, not the highest page fetched.
  EXPECT_EQ(view.last.lastCompletePage, c.pageFails ? 1 : 3);
}

// Takes the page like RetryCase's failure does, so it can be handed to a case without a lambda
// around it.
CannedReply Reset(const std::string& page) {
  return CannedReply{HttpResponse(page), 0, 10};
}
// Sends the complete member page under the given status, so only the status can tell the run that
// the answer is no good.
CannedReply Status(const std::string& status, const std::string& page) {
  return CannedReply{HttpResponse(page, "", status)};
}

// With two retries a lasting 503 is asked three times, giving 1, 2, 2, 2, 3. The 404 and 403 cases
// would get a good page on a second try, so their single ask shows that the run chose not to
// repeat it. 429 is the client error that is asked again.
INSTANTIATE_TEST_SUITE_P(
    Cases, RetryTest,
    ::testing::Values(
        RetryCase{"ResetThenThePage", Reset, 1, 2, {1, 2, 2, 3}, false},
        RetryCase{"EmptyThenThePage",
                  [](const std::string&) { return CannedReply{HttpResponse("")}; },
                  1,
                  2,
                  {1, 2, 2, 3},
                  false},
        RetryCase{"ServerErrorsOutlastTheTries",
                  [](const std::string& p) { return Status("503 Service Unavailable", p); },
                  9,
                  2,
                  {1, 2, 2, 2, 3},
                  true},
        RetryCase{"NoRetriesAsked", Reset, 1, 0, {1, 2, 3}, true},
        RetryCase{"NotFoundIsNotAskedAgain",
                  [](const std::string& p) { return Status("404 Not Found", p); },
                  1,
                  2,
                  {1, 2, 3},
                  true},
        RetryCase{"OtherClientErrorsNeither",
                  [](const std::string& p) { return Status("403 Forbidden", p); },
                  1,
                  2,
                  {1, 2, 3},
                  true},
        RetryCase{"TooManyRequestsIsAskedAgain",
                  [](const std::string& p) { return Status("429 Too Many Requests", p); },
                  1,
                  2,
                  {1, 2, 2, 3},
                  false}),
    [](const auto& info) { return info.param.name; });

TEST_F(ForumBehaviourTest, AStopDuringARetryWaitEndsTheRunAtOnce) {
  ActingForum forum([](int page, int) {
    if (page == 2) return CannedReply{HttpResponse("", "", "500 Internal Server Error")};
    return ActingForum::MemberPage(page, kMembers);
  });
  RunSettings settings = Settings(forum, 3);
  // Far longer than the test may take, so the run can end in time only if the stop breaks into the
  // wait.
  settings.firstRetryWaitMs = 60000;
  bool stop = false;
  view.stopWhen = [&stop] {
    return stop;
  };
  std::int64_t stoppedAt = 0;
  QTimer::singleShot(300, [&] {
    stop = true;
    // Taken at the stop itself, so the check below measures how fast the run reacts and not how
    // long page 1 took.
    stoppedAt = UptimeMs();
  });
  EXPECT_EQ(RunExtraction(view, settings), RunEnd::kStopped);
  EXPECT_LT(UptimeMs() - stoppedAt, 10000) << "the retry's wait of a minute was not cut short";
  // Page 2 appears once: the stop came during the wait, before its second try.
  EXPECT_EQ(forum.PagesAsked(), (std::vector<int>{1, 2}));
  EXPECT_EQ(view.output, NamesOf({1}));
  EXPECT_EQ(view.last.lastCompletePage, 1);
}

TEST_F(ForumBehaviourTest, ADelayPausesBeforeEveryRequestButTheFirstWithinItsJitter) {
  constexpr std::int64_t kDelayMs = 300;
  ActingForum forum([](int page, int) { return ActingForum::MemberPage(page, kMembers); });
  RunSettings settings = Settings(forum, 4);
  settings.delayMs = kDelayMs;
  const std::int64_t start = UptimeMs();
  EXPECT_EQ(RunExtraction(view, settings), RunEnd::kCompleted);
  const std::vector<ActingForum::Request> requests = forum.Requests();
  ASSERT_EQ(requests.size(), 4u);
  // The shortest pause is three quarters of the delay, 225 ms, so a first request that came sooner
  // cannot have been paused.
  EXPECT_LT(requests[0].atMs - start, kDelayMs * 3 / 4) << "the first request waits for nothing";
  for (std::size_t i = 1; i < requests.size(); ++i) {
    const std::int64_t gap = requests[i].atMs - requests[i - 1].atMs;
    // The gap is taken between the requests as the forum noted them, so 5 ms are allowed for
    // timing that is not exact: 220 ms passes.
    EXPECT_GE(gap, kDelayMs * 3 / 4 - 5) << "request " << i;
    // The jitter's upper end is RequestPacingTest's; a busy machine may add to any gap.
    EXPECT_LT(gap, kDelayMs * 10) << "request " << i;
  }
  EXPECT_EQ(view.output, NamesOf({1, 2, 3, 4}));
}

// Draws pauses straight from RequestPacing without any waiting. For 400 ms they must lie between
// 300 and 500.
TEST(RequestPacingTest, EachPauseIsTheDelayGiveOrTakeAQuarter) {
  constexpr std::int64_t kDelayMs = 400;
  RequestPacing pacing(kDelayMs);
  // Both start at the plain delay, which lies inside the range, so the first draw needs no special
  // case and neither bound can fail because of the start value.
  std::int64_t shortest = kDelayMs, longest = kDelayMs;
  for (int i = 0; i < 2000; ++i) {
    const std::int64_t pause = pacing.NextPauseMs();
    shortest = std::min(shortest, pause);
    longest = std::max(longest, pause);
  }
  EXPECT_GE(shortest, kDelayMs * 3 / 4);
  // Staying in range is not enough, as a constant 400 would pass. Over 2000 draws some must fall
  // below 320 and some above 480, near each end.
  EXPECT_LT(shortest, kDelayMs * 4 / 5) << "the lower end is never drawn";
  EXPECT_LE(longest, kDelayMs * 5 / 4);
  EXPECT_GT(longest, kDelayMs * 6 / 5) << "the upper end is never drawn";
  // Without a delay there is no jitter either, so a run with the delay off is not slowed at all.
  EXPECT_EQ(RequestPacing(0).NextPauseMs(), 0);
}

TEST_F(ForumBehaviourTest, ARetryWaitsAtLeastTheDelay) {
  ActingForum forum([](int page, int times) {
    if (page == 1 && times == 1) return CannedReply{HttpResponse("")};
    return ActingForum::MemberPage(page, kMembers);
  });
  RunSettings settings = Settings(forum, 1);
  // The retry wait is set well below the delay, so a run that used it alone would ask again after
  // about 50 ms and fail the check.
  settings.firstRetryWaitMs = 50;
  settings.delayMs = 400;
  EXPECT_EQ(RunExtraction(view, settings), RunEnd::kCompleted);
  const std::vector<std::int64_t> gaps = forum.GapsBetweenTriesOf(1);
  ASSERT_EQ(gaps.size(), 1u);
  // The delay's jitter applies here too: 400 ms less a quarter is 300, and 5 ms are allowed for
  // timing.
  EXPECT_GE(gaps[0], 300 - 5);
}

// A first page that carries the forum's totals in one of the forms it uses.
struct TotalsCase {
  std::string name;
  std::string totals;
  // The last page the run should reach, or nullopt if the text gives no count.
  std::optional<int> pages;
};

void PrintTo(const TotalsCase& c, std::ostream* os) {
  *os << c.name;
}

class ForumPageCountTest : public ForumBehaviourTest,
                           public ::testing::WithParamInterface<TotalsCase> {
 protected:
  // Reads GetParam when a page is served, so one forum serves each case. It is a member because
  // both tests below need the same pages.
  ActingForum forum{[](int page, int) {
    std::string body = forum::MemberPage(forum::NamesOnPage(page, kMembers), false, 0);
    // Only page 1 carries the totals. They are written here in UTF-8 and must be converted to
    // match the page, or the Chinese text could not be recognised.
    if (page == 1) body += Utf8ToGbk(GetParam().totals);  // the page is GBK
    return CannedReply{HttpResponse(body)};
  }};
};

TEST_P(ForumPageCountTest, ReadsUpToThePageTheForumGives) {
  // The 0 is what the count callback gives; the count that holds is the one read from page 1.
  RunSettings settings = Settings(forum, 0);
  settings.pageCountFromForum = true;
  const RunEnd end = RunExtraction(view, settings);
  EXPECT_EQ(view.startCount, 0) << "unknown when the run starts";
  if (!GetParam().pages) {
    EXPECT_EQ(end, RunEnd::kNoPageCount);
    // Without a count the run does not guess: it ends after page 1 rather than reading on until a
    // page is empty.
    EXPECT_EQ(forum.PagesAsked(), std::vector<int>{1}) << "nothing past page 1";
    return;
  }
  EXPECT_EQ(end, RunEnd::kCompleted);
  EXPECT_EQ(forum.PagesAsked(), testing::PageRange(1, *GetParam().pages));
  // The progress starts with 0 pages and takes on the forum's count once page 1 has been read.
  EXPECT_EQ(view.last.pageCount, *GetParam().pages);
  EXPECT_EQ(view.output, NamesOf(testing::PageRange(1, *GetParam().pages)));
}

// Page 1 is fetched for its count alone and the run then goes straight to page 3. With a count of
// 5 the requests are 1, 3, 4, 5, and the output starts with page 3's names.
TEST_P(ForumPageCountTest, FromALaterPageReadsTheCountOnPageOneWithoutItsNames) {
  RunSettings settings = Settings(forum, 0);
  settings.pageCountFromForum = true;
  settings.firstPage = 3;
  const RunEnd end = RunExtraction(view, settings);
  if (!GetParam().pages) {
    EXPECT_EQ(end, RunEnd::kNoPageCount);
    EXPECT_EQ(forum.PagesAsked(), std::vector<int>{1});
    // Page 1 did list members, but it lies before the first page asked for, so its names are
    // dropped even when the run ends there.
    EXPECT_EQ(view.output, "");
    return;
  }
  std::vector<int> asked{1};
  for (int page : testing::PageRange(3, *GetParam().pages)) asked.push_back(page);
  EXPECT_EQ(forum.PagesAsked(), asked);
  EXPECT_EQ(view.output, NamesOf(testing::PageRange(3, *GetParam().pages)));
  EXPECT_EQ(view.last.lastCompletePage, *GetParam().pages);
}

// A page lists 20 members, so a member total is divided by 20 and rounded up: 81 gives 5 pages,
// where rounding down would give 4 and lose a member. 60 gives exactly 3, with no empty fourth
// page. The Pager case states its page count directly.
INSTANTIATE_TEST_SUITE_P(
    Forms, ForumPageCountTest,
    ::testing::Values(
        TotalsCase{
            "Pager",
            R"(<ul class="p_rank_pager" data-field='{"cur_page":1,"total_page":5,"total_num":97}'>)",
            5},
        TotalsCase{"MembersOnly",
                   R"(<ul class="p_rank_pager" data-field='{"cur_page":1,"total_num":81}'>)", 5},
        TotalsCase{"Text", "<span>本吧共有会员60人</span>", 3},
        TotalsCase{"None", "", std::nullopt}),
    [](const auto& info) { return info.param.name; });

TEST_F(ForumBehaviourTest, AFirstPagePastTheForumsLastAsksNothingMore) {
  ActingForum forum([](int page, int) {
    std::string body = forum::MemberPage(forum::NamesOnPage(page, kMembers), false, 0);
    // The added pager is plain ASCII, which has the same bytes in GBK, so it needs no conversion.
    return CannedReply{
        HttpResponse(body + R"(<ul class="p_rank_pager" data-field='{"total_page":2}'></ul>)")};
  });
  RunSettings settings = Settings(forum, 0);
  settings.pageCountFromForum = true;
  settings.firstPage = 3;
  // The forum has 2 pages and the run is to start at 3. That gets an end value of its own, so it
  // is not mistaken for a completed run without names.
  EXPECT_EQ(RunExtraction(view, settings), RunEnd::kPastLastPage);
  EXPECT_EQ(forum.PagesAsked(), std::vector<int>{1});
}

TEST_F(ForumBehaviourTest, FromAPageReadsOnlyThatPageOnAndCountsItsCompletePages) {
  ActingForum forum([](int page, int) { return ActingForum::MemberPage(page, kMembers); });
  // With a first page set, the count is still the number of the last page, not how many to read: 4
  // to 6 makes three pages.
  RunSettings settings = Settings(forum, 6);
  settings.firstPage = 4;
  EXPECT_EQ(RunExtraction(view, settings), RunEnd::kCompleted);
  // Page 1 is not asked for here, since the count was given and nothing has to be read from it.
  EXPECT_EQ(forum.PagesAsked(), (std::vector<int>{4, 5, 6}));
  EXPECT_EQ(view.output, NamesOf({4, 5, 6}));
  // A page number, not a tally: three pages were read, but the value is 6.
  EXPECT_EQ(view.last.lastCompletePage, 6);
  EXPECT_EQ(view.last.firstPage, 4);
}

TEST_F(ForumBehaviourTest, TheForumsTotalIsReportedWhenTheCountIsGiven) {
  ActingForum forum([](int page, int) {
    std::string body = forum::MemberPage(forum::NamesOnPage(page, kMembers), false, 0);
    return CannedReply{
        HttpResponse(body + R"(<ul class="p_rank_pager" data-field='{"total_page":57}'></ul>)")};
  });
  EXPECT_EQ(RunExtraction(view, Settings(forum, 2)), RunEnd::kCompleted);
  EXPECT_EQ(forum.PagesAsked(), (std::vector<int>{1, 2})) << "the count asked for still holds";
  // The total found on a page is kept apart from pageCount, so the caller can learn that the forum
  // has 57 pages although only 2 were read.
  EXPECT_EQ(view.last.forumPageCount, 57);
}

}  // namespace
}  // namespace velkaro
