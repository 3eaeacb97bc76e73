// The window title's text through runs that nest, repeat pages and are stopped.
#include "gui/run_caption.h"

#include <gtest/gtest.h>

#include "support/run_progress.h"

namespace velkaro {
namespace {

using testing::ProgressAt;

// A run started inside another one takes over the caption, and ending it must bring back the outer
// run's figures unchanged.
TEST(RunCaptionTest, EachNestedRunKeepsItsOwnFiguresAndRepeat) {
  RunCaption caption;
  EXPECT_EQ(caption.Text(), "VelkaroV2.0");
  caption.RunStarted(ProgressAt(0, 9, 0));
  // Page 6 reports one repeat. Page 7 reports none, yet "重复:6=1" must stay, as repeats are
  // remembered for the whole run.
  caption.PageChanged(ProgressAt(6, 9, 120, 1));
  caption.PageChanged(ProgressAt(7, 9, 120));
  EXPECT_EQ(caption.Text(),
            QStringLiteral("7/9页 · 120名 · 重复:6=1"));
  // The inner run starts without the outer one's repeat, so its caption has page and name counts
  // only.
  caption.RunStarted(ProgressAt(0, 2, 0));
  caption.PageChanged(ProgressAt(1, 2, 20));
  EXPECT_EQ(caption.Text(), QStringLiteral("1/2页 · 20名"));
  caption.RunEnded(ProgressAt(2, 2, 40), RunEnd::kCompleted);
  EXPECT_EQ(caption.Text(),
            QStringLiteral("7/9页 · 120名 · 重复:6=1"));
  caption.RunEnded(ProgressAt(9, 9, 160), RunEnd::kCompleted);
  EXPECT_EQ(caption.Text(), "VelkaroV2.0");
  EXPECT_FALSE(caption.Running());
}

// The first stop request during a run fixes the page that the caption names, whatever pages come
// in after it.
TEST(RunCaptionTest, StopNamesThePageShownWhenAskedUntilTheNextRun) {
  RunCaption caption;
  caption.Stopped();
  EXPECT_EQ(caption.Text(), "VelkaroV2.0") << "no run, nothing stopped";
  caption.RunStarted(ProgressAt(0, 5, 0));
  caption.PageChanged(ProgressAt(3, 5, 40));
  caption.Stopped();
  caption.PageChanged(ProgressAt(4, 5, 60));  // a page that ended meanwhile
  // Page 4 has come in by now; a second request that took the page anew would make the caption say
  // 4/5 instead of 3/5.
  caption.Stopped();                  // asked twice
  // The run ends as completed, but the caption still says stopped: the request decides here, not
  // the way the run ended.
  caption.RunEnded(ProgressAt(4, 5, 60), RunEnd::kCompleted);
  EXPECT_EQ(caption.Text(), QStringLiteral("VelkaroV2.0 - 已停止于第 3/5 页"));
  caption.RunStarted(ProgressAt(0, 1, 0));
  caption.RunEnded(ProgressAt(1, 1, 20), RunEnd::kCompleted);
  EXPECT_EQ(caption.Text(), "VelkaroV2.0");
}

// Adds failures to a run's figures. `pages` must not be empty, because its first element becomes
// the page of firstFailure; `first` is the reason given for that page.
RunProgress WithFailures(RunProgress progress, std::vector<std::int64_t> pages,
                         PageOutcome first) {
  progress.failedPages = pages;
  progress.firstFailure = FailedPage{pages.front(), first};
  return progress;
}

// `reason` is only the part of the caption that follows the count of failed pages.
struct FailureCase {
  std::string name;
  PageOutcome first;
  QString reason;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
  *os << c.name;
}

// Sets the address apart from the failure kind, since the caption has to show where the page was
// sent.
PageOutcome RedirectedTo(std::string to) {
  PageOutcome outcome = PageOutcome::Failed(PageFailure::kRedirected, 200);
  outcome.redirectedTo = std::move(to);
  return outcome;
}

// unreadFrom is the byte offset that the caption names as the point after which names were not
// read.
PageOutcome PatternLimitAt(std::int64_t unreadFrom) {
  PageOutcome outcome = PageOutcome::Failed(PageFailure::kPatternLimit, 200);
  outcome.unreadFrom = unreadFrom;
  return outcome;
}

class FailureCaptionTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FailureCaptionTest, FailedPagesAreCountedWithTheFirstReasonUntilTheNextRun) {
  RunCaption caption;
  caption.RunStarted(ProgressAt(0, 9, 0));
  // Two pages fail but only the first one's reason is given, so the caption must say 2 and then
  // that single reason.
  caption.RunEnded(WithFailures(ProgressAt(9, 9, 100), {3, 4}, GetParam().first), RunEnd::kCompleted);
  EXPECT_EQ(caption.Text(), QStringLiteral("VelkaroV2.0 - 2 页失败：") + GetParam().reason);
  caption.RunStarted(ProgressAt(0, 1, 0));
  // Starting a run clears the failures at once, before any page has come in.
  EXPECT_EQ(caption.Text(), QStringLiteral("0/1页 · 0名"));
  caption.RunEnded(ProgressAt(1, 1, 20), RunEnd::kCompleted);
  EXPECT_EQ(caption.Text(), "VelkaroV2.0") << "a run without failures ends at the plain title";
}

// A status code appears only where it tells something: 404 is shown as such, while the 200 of a
// redirected page is left out.
INSTANTIATE_TEST_SUITE_P(
    Reasons, FailureCaptionTest,
    ::testing::Values(
        FailureCase{"Refused", PageOutcome::Failed(PageFailure::kRefused), "无法连接服务器"},
        FailureCase{"NotFound", PageOutcome::Failed(PageFailure::kHttpStatus, 404), "HTTP 404"},
        FailureCase{"ServerError", PageOutcome::Failed(PageFailure::kHttpStatus, 500), "HTTP 500"},
        FailureCase{"CutShort", PageOutcome::Failed(PageFailure::kCutShort), "页面不完整"},
        FailureCase{"OverCap", PageOutcome::Failed(PageFailure::kOverCap), "页面过大"},
        FailureCase{"TimedOut", PageOutcome::Failed(PageFailure::kTimedOut), "超时"},
        FailureCase{"HttpProxyWantsCredentials", PageOutcome::Failed(PageFailure::kProxyAuth, 407),
                    "代理服务器要求身份验证 (407)"},
        // A SOCKS proxy has no status to show.
        FailureCase{"SocksProxyWantsCredentials", PageOutcome::Failed(PageFailure::kProxyAuth),
                    "代理服务器要求身份验证"},
        FailureCase{"Redirected", RedirectedTo("passport.example/login"),
                    "被转到 passport.example/login"},
        FailureCase{"RedirectWithoutAddress",
                    PageOutcome::Failed(PageFailure::kRedirectWithoutAddress, 302),
                    "HTTP 302 转向无地址"},
        FailureCase{"PatternLimit", PatternLimitAt(4718592),
                    "匹配超过 10000000 步，第 4718592 字节后的名字未读"}),
    [](const auto& info) { return info.param.name; });

TEST(RunCaptionTest, AStoppedRunWithFailuresSaysBoth) {
  RunCaption caption;
  caption.RunStarted(ProgressAt(0, 5, 0));
  caption.PageChanged(ProgressAt(3, 5, 20));
  caption.Stopped();
  // The stop is said first and the failures follow after " · ", so neither message hides the
  // other.
  caption.RunEnded(WithFailures(ProgressAt(3, 5, 20), {2}, PageOutcome::Failed(PageFailure::kReset)),
                   RunEnd::kStopped);
  EXPECT_EQ(caption.Text(), QStringLiteral("VelkaroV2.0 - 已停止于第 3/5 页 · 1 页失败：连接中断"));
}

TEST(RunCaptionTest, TheForumsTotalAndTheTryShowWhileTheRunGoesOn) {
  RunCaption caption;
  caption.RunStarted(ProgressAt(0, 9, 0));
  RunProgress first = ProgressAt(1, 9, 20);
  // The forum's own total stands beside the run's: 9 pages are to be read out of 57.
  first.forumPageCount = 57;
  caption.PageChanged(first);
  EXPECT_EQ(caption.Text(), QStringLiteral("1/9页（共57页） · 20名"));
  RunProgress second = ProgressAt(2, 9, 20);
  second.forumPageCount = 57;
  // Only the try and the number of tries, 2 and 3, reach the caption; the last value, 1000, does
  // not appear in it.
  caption.Retrying(second, PageRetry{PageOutcome::Failed(PageFailure::kReset), 2, 3, 1000});
  EXPECT_EQ(caption.Text(),
            QStringLiteral("2/9页（共57页） · 20名 · 尝试2/3"));
  RunProgress third = ProgressAt(3, 9, 40);
  third.forumPageCount = 57;
  caption.PageChanged(third);
  EXPECT_EQ(caption.Text(), QStringLiteral("3/9页（共57页） · 40名"))
      << "the try is said only while its page is asked again";
}

TEST(RunCaptionTest, PagesWithoutMembersAreSaidUntilTheNextRun) {
  RunCaption caption;
  caption.RunStarted(ProgressAt(0, 4, 0));
  RunProgress end = WithFailures(ProgressAt(4, 4, 20), {3}, PageOutcome::Failed(PageFailure::kReset));
  // Only the number of these pages is shown, so {2, 4} gives "2 页无会员", placed after the failures.
  end.pagesWithoutMembers = {2, 4};
  caption.RunEnded(end, RunEnd::kCompleted);
  EXPECT_EQ(caption.Text(), QStringLiteral("VelkaroV2.0 - 1 页失败：连接中断 · 2 页无会员"));
  caption.RunStarted(ProgressAt(0, 1, 0));
  caption.RunEnded(ProgressAt(1, 1, 20), RunEnd::kCompleted);
  EXPECT_EQ(caption.Text(), "VelkaroV2.0");
}

TEST(RunCaptionTest, AVerificationPageIsSaidUntilTheNextRun) {
  RunCaption caption;
  caption.RunStarted(ProgressAt(0, 9, 0));
  // A blocked run names the page it had reached, 4, without the total of 9, and says it has
  // stopped although Stopped was never called.
  caption.RunEnded(ProgressAt(4, 9, 60), RunEnd::kBlocked);
  EXPECT_EQ(caption.Text(), QStringLiteral("VelkaroV2.0 - 第 4 页需要安全验证，已停止"));
  caption.RunStarted(ProgressAt(0, 1, 0));
  caption.RunEnded(ProgressAt(1, 1, 20), RunEnd::kCompleted);
  EXPECT_EQ(caption.Text(), "VelkaroV2.0");
}

}  // namespace
}  // namespace velkaro
