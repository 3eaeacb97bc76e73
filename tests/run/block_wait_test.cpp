// A run that waits out what would end it, against a forum on loopback that
// acts per page: verification pages that lift or not, "slow down" answers
// with Retry-After, and failed pages one after another.
#include <gtest/gtest.h>

#include <QTimer>
#include <ctime>

#include "platform/uptime.h"
#include "platform/worker.h"
#include "run/extraction_run.h"
#include "run/retry_after.h"
#include "support/acting_forum.h"
#include "support/expected_names.h"
#include "support/forum_pages.h"

namespace velkaro {
namespace {

using testing::ActingForum;
using testing::BlockForm;
using testing::CannedReply;
using testing::HttpResponse;

constexpr int kMembers = 200;  // ten full pages

// Keeps what the run hands over, and every pause with when it was said.
class WaitingView : public RunView {
 public:
  Text ForumName() const override { return "abc"; }
  bool IsOptionOn(NameOption) const override { return false; }
  void AppendText(const Text& text) override { output += text; }
  bool ShouldStop() const override { return stopWhen && stopWhen(); }
  void OnPageEnded(const RunProgress& p, const PageOutcome& outcome) override {
    ended.emplace_back(p.page, outcome);
  }
  // The three lists grow together, so one index names the same pause in each. The clock is read
  // here, at the moment of the call, to compare with the resume time the run announces.
  void OnRunPausing(const RunProgress& p, const RunPause& pause) override {
    pauses.push_back(pause);
    pausedAtPage.push_back(p.page);
    saidAtEpochMs.push_back(WallClockMs());
  }
  void OnRunResumed(const RunProgress&) override { ++resumed; }
  void OnPageRetrying(const RunProgress&, const PageRetry&) override { ++retries; }
  void OnRunSlowed(const RunProgress&, std::int64_t delayMs) override {
    slowedTo.push_back(delayMs);
  }
  // The final progress is kept for the checks after the run; how it ended comes back from
  // RunExtraction itself.
  void OnRunEnded(const RunProgress& p, RunEnd) override { last = p; }

  std::function<bool()> stopWhen;
  Text output;
  std::vector<std::pair<std::int64_t, PageOutcome>> ended;
  std::vector<RunPause> pauses;
  std::vector<std::int64_t> pausedAtPage;
  std::vector<std::int64_t> saidAtEpochMs;
  int resumed = 0;
  int retries = 0;
  std::vector<std::int64_t> slowedTo;
  RunProgress last;
};

Text NamesOf(const std::vector<int>& pages) {
  return testing::ExpectedNames(pages, kMembers);
}

CannedReply Reset() {
  return CannedReply{HttpResponse("x"), 0, 0};
}

class BlockWaitTest : public ::testing::Test {
 protected:
  // Runs when the test body's forum is already destroyed. Workers get three seconds to finish, so
  // one that outlives its run fails the test that started it rather than disturbing a later one.
  void TearDown() override { EXPECT_TRUE(WaitForLiveWorkers(3000)) << "a worker was left behind"; }

  static RunSettings Settings(const ActingForum& forum, int pages) {
    // The page count is captured by value because the settings outlive this call.
    RunSettings settings{forum.Host(), [pages](int& count) { count = pages; }, std::nullopt};
    settings.firstRetryWaitMs = 50;
    settings.waitOutBlocks = true;
    settings.firstBlockWaitMs = kFirstPauseMs;
    return settings;
  }

  // By the doubling rule the pauses from this are 300, 600, 1200 and 2400 ms, then 2400 ms each
  // time.
  static constexpr std::int64_t kFirstPauseMs = 300;
  WaitingView view;
};

TEST(BlockPauseTest, EachPauseDoublesTheLastUpToEightTimesTheFirst) {
  const std::vector<std::int64_t> expected{1000, 2000, 4000, 8000, 8000, 8000};
  // Pauses count from 1. The doubling stops at 8 times the first, so the fourth and later ones
  // stay at 8000; the longest pause from 600,000 ms is 4,800,000 ms.
  for (int pause = 1; pause <= 6; ++pause)
    EXPECT_EQ(BlockPauseMs(pause, 1000), expected[static_cast<std::size_t>(pause - 1)]) << pause;
  EXPECT_EQ(LongestPauseMs(600'000), 4'800'000);
}

TEST_F(BlockWaitTest, ABlockThatLiftsIsWaitedOutAndThePagesAfterItComeSlower) {
  constexpr int kBlockedPage = 4;
  // The handler needs the forum's port, which exists only once the forum does. The pointer must
  // therefore be set before the run asks for page 4.
  ActingForum* self = nullptr;
  ActingForum forum([&self](int page, int times) {
    // Page 4 is blocked twice, fails once with 500 and then arrives, so pauses and an ordinary
    // retry both occur on one page.
    if (page == kBlockedPage && times <= 2)
      return ActingForum::Block(BlockForm::kRedirectToCaptcha, self->Port());
    if (page == kBlockedPage && times == 3)  // then a failure that passes
      return CannedReply{HttpResponse("busy", "", "500 Internal Server Error")};
    return ActingForum::MemberPage(page, kMembers);
  });
  self = &forum;
  EXPECT_EQ(RunExtraction(view, Settings(forum, 6)), RunEnd::kCompleted);
  EXPECT_EQ(view.output, NamesOf(testing::PageRange(1, 6))) << "every name exactly once";
  EXPECT_EQ(forum.PagesAsked(), (std::vector<int>{1, 2, 3, 4, 4, 4, 4, 5, 6}))
      << "nothing past the blocked page while it may still block";
  // Four tries leave three gaps: the 300 ms pause, the 600 ms pause, and the retry, whose own 50
  // ms gives way to the slower pace of at least a second.
  const std::vector<std::int64_t> gaps = forum.GapsBetweenTriesOf(kBlockedPage);
  ASSERT_EQ(gaps.size(), 3u);
  EXPECT_GE(gaps[0], kFirstPauseMs);
  EXPECT_GE(gaps[1], 2 * kFirstPauseMs);
  EXPECT_GE(gaps[2], 1000) << "the retry waits the slower pace too";
  ASSERT_EQ(view.pauses.size(), 2u);
  for (std::size_t i = 0; i < view.pauses.size(); ++i) {
    const RunPause& pause = view.pauses[i];
    EXPECT_EQ(pause.reason, PauseReason::kBlocked);
    EXPECT_EQ(pause.page, kBlockedPage);
    EXPECT_EQ(pause.pause, static_cast<int>(i) + 1);
    EXPECT_EQ(pause.pauses, kDefaultBlockTries);
    EXPECT_EQ(pause.waitMs, kFirstPauseMs << i);
    // The resume time is set a little before the view reads its clock, hence the 100 ms of
    // tolerance.
    EXPECT_NEAR(static_cast<double>(pause.resumeAtEpochMs - view.saidAtEpochMs[i]),
                static_cast<double>(pause.waitMs), 100.0)
        << "the next try's clock time";
  }
  EXPECT_EQ(view.resumed, 2);
  EXPECT_EQ(view.slowedTo, std::vector<std::int64_t>{1000})
      << "slowed and said once, to at least a second, also when a retry follows";
  const std::vector<ActingForum::Request> requests = forum.Requests();
  // The member requests after the block (4 again, 5, 6) are paced; the
  // captcha page the redirect leads to does not count.
  std::vector<std::int64_t> memberTimes;
  for (const auto& request : requests)
    if (request.page != 0) memberTimes.push_back(request.atMs);
  // Nine entries: pages 1 to 3, page 4 four times, then 5 and 6. Index 6 is the try that brought
  // page 4, so the two checks cover the steps to pages 5 and 6.
  ASSERT_EQ(memberTimes.size(), 9u);
  EXPECT_GE(memberTimes[7] - memberTimes[6], 1000);
  EXPECT_GE(memberTimes[8] - memberTimes[7], 1000);
  EXPECT_TRUE(view.last.failedPages.empty()) << "a block waited out is no failed page";
  EXPECT_EQ(view.last.lastCompletePage, 6);
}

TEST_F(BlockWaitTest, ABlockThatNeverLiftsEndsTheRunAfterItsTriesAndAsksNothingPastIt) {
  ActingForum forum([](int page, int) {
    if (page >= 3) return ActingForum::Block(BlockForm::kOkTitled, 0);
    return ActingForum::MemberPage(page, kMembers);
  });
  RunSettings settings = Settings(forum, 9);
  // Two tries mean two pauses, each followed by one more request: page 3 is asked three times in
  // all before the run gives up.
  settings.blockTries = 2;
  EXPECT_EQ(RunExtraction(view, settings), RunEnd::kBlocked);
  EXPECT_EQ(forum.PagesAsked(), (std::vector<int>{1, 2, 3, 3, 3}));
  EXPECT_EQ(view.output, NamesOf({1, 2}));
  ASSERT_EQ(view.pauses.size(), 2u);
  EXPECT_EQ(view.pauses[1].pause, 2);
  EXPECT_EQ(view.pauses[1].pauses, 2);
  EXPECT_TRUE(view.slowedTo.empty()) << "a block that was not waited out slows nothing";
  ASSERT_FALSE(view.ended.empty());
  EXPECT_TRUE(view.ended.back().second.blocked);
  EXPECT_EQ(view.last.lastCompletePage, 2);
}

TEST_F(BlockWaitTest, AStopDuringAPauseEndsTheRunAtOnceKeepingEverything) {
  ActingForum forum([](int page, int) {
    if (page == 2) return ActingForum::Block(BlockForm::kForbiddenTitled, 0);
    return ActingForum::MemberPage(page, kMembers);
  });
  RunSettings settings = Settings(forum, 3);
  settings.firstBlockWaitMs = 60'000;
  bool stop = false;
  view.stopWhen = [&stop] {
    return stop;
  };
  std::int64_t stoppedAt = 0;
  // The timer fires from this thread's event loop, so it can go off only if the run keeps events
  // going while it pauses.
  QTimer::singleShot(300, [&] {
    stop = true;
    stoppedAt = UptimeMs();
  });
  EXPECT_EQ(RunExtraction(view, settings), RunEnd::kStopped);
  EXPECT_LT(UptimeMs() - stoppedAt, 10000) << "the pause of a minute was not cut short";
  EXPECT_EQ(view.pauses.size(), 1u);
  EXPECT_EQ(view.resumed, 0);
  EXPECT_EQ(forum.PagesAsked(), (std::vector<int>{1, 2}));
  EXPECT_EQ(view.output, NamesOf({1}));
}

// A "slow down" answer to page 2's first request; the page comes next.
struct SlowDownCase {
  std::string name;
  // A function rather than a finished text, because the date must be counted from the moment of
  // the answer; the cases themselves are built before the tests run.
  std::function<std::string()> answer;
  std::int64_t leastGapMs;
};

void PrintTo(const SlowDownCase& c, std::ostream* os) {
  *os << c.name;
}

// An HTTP date `seconds` from now.
std::string HttpDateIn(int seconds) {
  const std::time_t at = std::time(nullptr) + seconds;
  std::tm parts{};
  // HTTP dates are in GMT, so local time would shift the wait by the zone's offset. gmtime_r fills
  // the caller's struct instead of a shared one, so threads cannot overwrite each other's result.
  gmtime_r(&at, &parts);
  char text[64];
  std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &parts);
  return text;
}

// BlockWaitTest is already a test class, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class SlowDownTest : public BlockWaitTest, public ::testing::WithParamInterface<SlowDownCase> {};

TEST_P(SlowDownTest, RetryAfterSetsTheWaitBeforeTheNextTry) {
  ActingForum forum([](int page, int times) {
    if (page == 2 && times == 1) return CannedReply{GetParam().answer()};
    return ActingForum::MemberPage(page, kMembers);
  });
  RunSettings settings = Settings(forum, 3);
  settings.waitOutBlocks = false;                   // Retry-After counts either way
  settings.firstBlockWaitMs = kDefaultBlockWaitMs;  // waits up to 4800 s
  EXPECT_EQ(RunExtraction(view, settings), RunEnd::kCompleted);
  EXPECT_EQ(view.output, NamesOf({1, 2, 3}));
  const std::vector<std::int64_t> gaps = forum.GapsBetweenTriesOf(2);
  ASSERT_EQ(gaps.size(), 1u);
  EXPECT_GE(gaps[0], GetParam().leastGapMs) << "the retry's own wait would be 50 ms";
  // Far below the run's own pauses (600 s and more) that a misread answer would bring.
  EXPECT_LT(gaps[0], GetParam().leastGapMs + 10000);
}

// The header counts with 429, with 503 and with a redirect, in capitals or small letters, and as
// seconds or as a date.
INSTANTIATE_TEST_SUITE_P(
    Answers, SlowDownTest,
    ::testing::Values(
        SlowDownCase{"TooManyRequestsInSeconds",
                     [] { return HttpResponse("", "Retry-After: 1\r\n", "429 Too Many Requests"); },
                     1000},
        SlowDownCase{"UnavailableUntilADate",
                     [] {
                       return HttpResponse("", "Retry-After: " + HttpDateIn(2) + "\r\n",
                                           "503 Service Unavailable");
                     },
                     900},  // the date has whole seconds: 1 to 2 s from the answer
        SlowDownCase{"RedirectThatSaysWhen",
                     [] { return HttpResponse("", "retry-after: 1\r\n", "302 Found"); }, 1000}),
    [](const auto& info) { return info.param.name; });

TEST_F(BlockWaitTest, ARetryAfterLongerThanTheLongestPauseFailsThePageAtOnce) {
  ActingForum forum([](int page, int) {
    if (page == 2)
      return CannedReply{HttpResponse("", "Retry-After: 7200\r\n", "429 Too Many Requests")};
    return ActingForum::MemberPage(page, kMembers);
  });
  // The 7200 s asked for exceed eight times 600 s. Instead of waiting less than asked, the run
  // gives the page up after one request, keeps the wait in its outcome and goes on to page 3.
  RunSettings settings = Settings(forum, 3);
  settings.firstBlockWaitMs = kDefaultBlockWaitMs;  // at most 4800 s
  EXPECT_EQ(RunExtraction(view, settings), RunEnd::kCompleted);
  EXPECT_EQ(forum.PagesAsked(), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(view.last.failedPages, std::vector<std::int64_t>{2});
  ASSERT_TRUE(view.last.firstFailure);
  EXPECT_EQ(view.last.firstFailure->outcome.httpStatus, 429);
  EXPECT_EQ(view.last.firstFailure->outcome.waitAskedSeconds, 7200);
}

TEST_F(BlockWaitTest, FailedPagesInARowEndTheRunWithTheLastReason) {
  ActingForum forum([](int page, int) {
    if (page >= 3) return Reset();
    return ActingForum::MemberPage(page, kMembers);
  });
  // With no retries each page is asked once. Pages 3 to 7 are the five failures that end the run,
  // far short of the 100 pages it was told to read.
  RunSettings settings = Settings(forum, 100);
  settings.waitOutBlocks = false;
  settings.retries = 0;
  EXPECT_EQ(RunExtraction(view, settings), RunEnd::kFailuresInARow);
  EXPECT_EQ(forum.PagesAsked(), testing::PageRange(1, 7)) << "five failed pages, then nothing more";
  EXPECT_EQ(view.last.failedPages, (std::vector<std::int64_t>{3, 4, 5, 6, 7}));
  EXPECT_EQ(view.last.failuresInARow, 5);
  ASSERT_TRUE(view.last.lastFailure);
  EXPECT_EQ(view.last.lastFailure->page, 7);
  EXPECT_EQ(view.last.lastFailure->outcome.failure, PageFailure::kReset);
  EXPECT_EQ(view.output, NamesOf({1, 2}));
}

TEST_F(BlockWaitTest, APageThatArrivesBetweenFailuresStartsTheCountAgain) {
  ActingForum forum([](int page, int) {
    // Pages 1 to 3 fail, 4 arrives, 5 to 7 fail, 8 arrives and 9 fails. A count that did not start
    // again would reach the limit of 4 at page 5. Failed pages alone do not change the ending: it
    // is still kCompleted.
    if (page % 4 != 0) return Reset();  // three failures, then a page
    return ActingForum::MemberPage(page, kMembers);
  });
  RunSettings settings = Settings(forum, 9);
  settings.waitOutBlocks = false;
  settings.retries = 0;
  settings.maxFailuresInARow = 4;
  EXPECT_EQ(RunExtraction(view, settings), RunEnd::kCompleted);
  EXPECT_EQ(forum.PagesAsked(), testing::PageRange(1, 9));
}

TEST_F(BlockWaitTest, WhenWaitingAnOutageIsWaitedOutFromItsFirstFailedPage) {
  std::atomic<int> requests = 0;
  ActingForum forum([&requests](int page, int) {
    // The forum is down from page 3's first request to the ninth request.
    if (++requests >= 3 && requests <= 8) return Reset();
    return ActingForum::MemberPage(page, kMembers);
  });
  RunSettings settings = Settings(forum, 8);
  settings.retries = 0;
  EXPECT_EQ(RunExtraction(view, settings), RunEnd::kCompleted);
  // Requests 3 to 7 fail on pages 3 to 7, five in a row, and bring the first pause. Request 8
  // tries page 3 again, fails and brings the second. Request 9 gets page 3, and the run carries on
  // through pages 4 to 7, which it has to ask for again, up to 8.
  EXPECT_EQ(forum.PagesAsked(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 3, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(view.output, NamesOf(testing::PageRange(1, 8))) << "every name exactly once";
  EXPECT_TRUE(view.last.failedPages.empty()) << "the pages asked again arrived";
  EXPECT_FALSE(view.last.firstFailure);
  EXPECT_EQ(view.last.lastCompletePage, 8);
  ASSERT_EQ(view.pauses.size(), 2u);
  EXPECT_EQ(view.pauses[0].reason, PauseReason::kFailuresInARow);
  EXPECT_EQ(view.pauses[0].page, 3);
  EXPECT_EQ(view.pauses[1].waitMs, 2 * kFirstPauseMs);
  const std::vector<std::int64_t> gaps = forum.GapsBetweenTriesOf(3);
  ASSERT_EQ(gaps.size(), 2u);
  EXPECT_GE(gaps[0], kFirstPauseMs);
  EXPECT_GE(gaps[1], 2 * kFirstPauseMs);
}

TEST_F(BlockWaitTest, AnOutageThatOutlastsThePausesEndsTheRun) {
  ActingForum forum([](int page, int) {
    if (page >= 2) return Reset();
    return ActingForum::MemberPage(page, kMembers);
  });
  RunSettings settings = Settings(forum, 9);
  settings.retries = 0;
  settings.maxFailuresInARow = 2;
  settings.blockTries = 2;
  EXPECT_EQ(RunExtraction(view, settings), RunEnd::kFailuresInARow);
  // Pages 2 and 3 fail and bring a pause, page 2 fails and brings another, page 2 fails again and
  // the run ends.
  EXPECT_EQ(forum.PagesAsked(), (std::vector<int>{1, 2, 3, 2, 2}));
  // Page 3 failed too, but the run went back to page 2 and did not reach it again, so it is not
  // listed.
  EXPECT_EQ(view.last.failedPages, (std::vector<std::int64_t>{2}));
  EXPECT_EQ(view.pauses.size(), 2u);
}

TEST_F(BlockWaitTest, AHostThatDoesNotResolveCountsAndIsAskedAgainWhenWaiting) {
  // The .invalid domain is reserved and does not resolve, so the test needs no forum.
  RunSettings settings{"nothing.invalid", [](int& count) { count = 9; }, std::nullopt};
  settings.firstRetryWaitMs = 10;
  settings.maxFailuresInARow = 2;
  // No pauses are allowed, so a waiting run ends at its second failed page as well; the difference
  // left to see is the retries.
  settings.blockTries = 0;
  for (bool waiting : {false, true}) {
    WaitingView seen;
    settings.waitOutBlocks = waiting;
    EXPECT_EQ(RunExtraction(seen, settings), RunEnd::kFailuresInARow);
    ASSERT_TRUE(seen.last.lastFailure);
    EXPECT_EQ(seen.last.lastFailure->outcome.failure, PageFailure::kHostNotFound);
    EXPECT_EQ(seen.last.failedPages, (std::vector<std::int64_t>{1, 2}));
    // The settings leave the retries at their default: two for each of two pages make 4.
    EXPECT_EQ(seen.retries, waiting ? 4 : 0) << "asked again like a reset only when waiting";
  }
}

struct MayPassCase {
  std::string name;
  PageOutcome outcome;
  // The answers expected for a run that does not wait out blocks, then for one that does.
  bool whenStopping;
  bool whenWaiting;
};

void PrintTo(const MayPassCase& c, std::ostream* os) {
  *os << c.name;
}

class MayPassTest : public ::testing::TestWithParam<MayPassCase> {};

TEST_P(MayPassTest, WhatIsAskedAgain) {
  EXPECT_EQ(MayPassOnRetry(GetParam().outcome, false), GetParam().whenStopping);
  EXPECT_EQ(MayPassOnRetry(GetParam().outcome, true), GetParam().whenWaiting);
}

// A host that is not found is the one outcome here that depends on waiting. A block is refused
// even with status 429, because it is met with a pause of the run and not with a retry of the
// page.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, MayPassTest,
    ::testing::Values(
        MayPassCase{"TooManyRequests", PageOutcome::Failed(PageFailure::kHttpStatus, 429), true,
                    true},
        MayPassCase{"Unavailable", PageOutcome::Failed(PageFailure::kHttpStatus, 503), true, true},
        MayPassCase{"Forbidden", PageOutcome::Failed(PageFailure::kHttpStatus, 403), false, false},
        MayPassCase{"HostNotFound", PageOutcome::Failed(PageFailure::kHostNotFound), false, true},
        MayPassCase{"Tls", PageOutcome::Failed(PageFailure::kTls), false, false},
        MayPassCase{"Blocked", PageOutcome::Blocked(429), false, false}),
    [](const auto& info) { return info.param.name; });

struct RetryAfterCase {
  std::string name;
  std::string headerBlock;
  // Empty when the headers name no usable wait, which differs from 0, a date already past.
  std::optional<std::int64_t> seconds;
};

void PrintTo(const RetryAfterCase& c, std::ostream* os) {
  *os << c.name;
}

class RetryAfterTest : public ::testing::TestWithParam<RetryAfterCase> {};

// "now" is Sun, 06 Nov 1994 08:49:37 GMT.
constexpr std::int64_t kNow = 784111777;

TEST_P(RetryAfterTest, ReadsSecondsAndDates) {
  EXPECT_EQ(RetryAfterSeconds(GetParam().headerBlock, kNow), GetParam().seconds);
}

// Dates count from 08:49:37: 08:51:37 gives 120, the form with a two-digit year 60 and the asctime
// form 10. A past date gives 0 rather than a negative wait, and a number too large for 64 bits is
// cut to 2^40. The first of two headers counts, and the name has to match in full, so
// X-Retry-After is ignored.
INSTANTIATE_TEST_SUITE_P(
    Headers, RetryAfterTest,
    ::testing::Values(
        RetryAfterCase{"Seconds", "HTTP/1.1 429 x\r\nRetry-After: 120\r\n\r\n", 120},
        RetryAfterCase{"AnyCaseAndBlanks", "HTTP/1.1 503 x\r\nretry-AFTER:   7 \r\n\r\n", 7},
        RetryAfterCase{"FirstOfTwo", "Retry-After: 3\r\nRetry-After: 9\r\n", 3},
        RetryAfterCase{"ImfDate", "Retry-After: Sun, 06 Nov 1994 08:51:37 GMT\r\n", 120},
        RetryAfterCase{"Rfc850Date", "Retry-After: Sunday, 06-Nov-94 08:50:37 GMT\r\n", 60},
        RetryAfterCase{"AsctimeDate", "Retry-After: Sun Nov  6 08:49:47 1994\r\n", 10},
        RetryAfterCase{"PastDate", "Retry-After: Sat, 05 Nov 1994 08:49:37 GMT\r\n", 0},
        RetryAfterCase{"Huge", "Retry-After: 99999999999999999999999\r\n", std::int64_t{1} << 40},
        RetryAfterCase{"Negative", "Retry-After: -5\r\n", std::nullopt},
        RetryAfterCase{"Garbage", "Retry-After: soon\r\n", std::nullopt},
        RetryAfterCase{"OtherHeaderEndingSo", "X-Retry-After: 5\r\n", std::nullopt},
        RetryAfterCase{"None", "HTTP/1.1 429 x\r\nContent-Length: 0\r\n\r\n", std::nullopt}),
    [](const auto& info) { return info.param.name; });

// A first page that fails while the forum's page count is wanted from it.
struct FailedFirstPageCase {
  const char* name;
  bool waiting;
  std::int64_t firstPage;  // a later one reads page 1 for the count only
  int failures;            // answers of 500 before page 1 arrives
  RunEnd end;
  std::vector<int> asked;
  std::vector<int> named;  // the pages whose names the run appends
};

void PrintTo(const FailedFirstPageCase& c, std::ostream* out) {
  *out << c.name;
}

class FailedFirstPageTest : public BlockWaitTest,
                            public ::testing::WithParamInterface<FailedFirstPageCase> {};

// Page 1 is a page like any other: each time it stays failed it is one more
// failed page in a row, waited out or ending the run with its reason; the
// run never blames the forum for a count it could not read.
TEST_P(FailedFirstPageTest, CountsAsAFailedPageInARow) {
  const FailedFirstPageCase& c = GetParam();
  ActingForum forum([&c](int page, int times) {
    // With 99 failures page 1 does not arrive in the cases that use it, which ask for it four
    // times at most.
    if (page == 1 && times <= c.failures) return CannedReply{HttpResponse("", "", "500 Oops")};
    std::string body = forum::MemberPage(forum::NamesOnPage(page, kMembers), false, 0);
    // The pager on page 1 says the forum has 3 pages, and no case expects a request past that.
    if (page == 1) body += R"(<ul class="p_rank_pager" data-field='{"total_page":3}'></ul>)";
    return CannedReply{HttpResponse(body)};
  });
  // The 0 given here does not end up as the count: pageCountFromForum makes the run read it from
  // page 1.
  RunSettings settings = Settings(forum, 0);
  settings.pageCountFromForum = true;
  settings.waitOutBlocks = c.waiting;
  settings.firstPage = c.firstPage;
  settings.retries = 0;
  settings.maxFailuresInARow = 2;
  settings.blockTries = 2;
  EXPECT_EQ(RunExtraction(view, settings), c.end);
  EXPECT_EQ(forum.PagesAsked(), c.asked);
  EXPECT_EQ(view.output, NamesOf(c.named));
  if (c.end != RunEnd::kFailuresInARow) return;
  EXPECT_GE(view.last.failuresInARow, 2);
  ASSERT_TRUE(view.last.lastFailure);
  EXPECT_EQ(view.last.lastFailure->page, 1);
  EXPECT_EQ(view.last.lastFailure->outcome.httpStatus, 500);
  // Where the run starts later, page 1 is read for the count alone and this list is left
  // unchecked.
  if (c.firstPage == 1) {
    EXPECT_EQ(view.last.failedPages, std::vector<std::int64_t>{1})
        << "one page, however often asked";
  }
}

// With a limit of 2 and two pauses, WaitedOutWhenWaiting runs so: asks 1 and 2 fail and bring a
// pause, ask 3 fails and brings the second, ask 4 arrives. OutlastingThePausesEndsTheRun fails on
// ask 4 too and ends there. Without waiting, the second failure ends the run. Starting at page 2
// leaves the names of page 1 out.
INSTANTIATE_TEST_SUITE_P(
    Cases, FailedFirstPageTest,
    ::testing::Values(
        FailedFirstPageCase{
            "EndsTheRunAfterTheFailuresInARow", false, 1, 99, RunEnd::kFailuresInARow, {1, 1}, {}},
        FailedFirstPageCase{"ArrivingOnItsSecondAskGoesOn",
                            false,
                            1,
                            1,
                            RunEnd::kCompleted,
                            {1, 1, 2, 3},
                            {1, 2, 3}},
        FailedFirstPageCase{
            "WaitedOutWhenWaiting", true, 1, 3, RunEnd::kCompleted, {1, 1, 1, 1, 2, 3}, {1, 2, 3}},
        FailedFirstPageCase{"OutlastingThePausesEndsTheRun",
                            true,
                            1,
                            99,
                            RunEnd::kFailuresInARow,
                            {1, 1, 1, 1},
                            {}},
        FailedFirstPageCase{"ReadForTheCountOnlyIsWaitedOutToo",
                            true,
                            2,
                            3,
                            RunEnd::kCompleted,
                            {1, 1, 1, 1, 2, 3},
                            {2, 3}},
        FailedFirstPageCase{"ReadForTheCountOnlyEndsTheRunAfterTheFailures",
                            false,
                            3,
                            99,
                            RunEnd::kFailuresInARow,
                            {1, 1},
                            {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The count is wanted from page 1, which cannot be fetched. It fails twice in a row, and the run
// ends with that reason rather than reporting a missing count.
TEST_F(BlockWaitTest, AFirstPageWithoutNetworkIsAFailedPageNotAMissingCount) {
  RunSettings settings{"nothing.invalid", [](int& count) { count = 0; }, std::nullopt};
  settings.pageCountFromForum = true;
  settings.firstRetryWaitMs = 10;
  settings.maxFailuresInARow = 2;
  EXPECT_EQ(RunExtraction(view, settings), RunEnd::kFailuresInARow);
  ASSERT_TRUE(view.last.lastFailure);
  EXPECT_EQ(view.last.lastFailure->outcome.failure, PageFailure::kHostNotFound);
}

}  // namespace
}  // namespace velkaro
