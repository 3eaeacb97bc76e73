// The window's run features, offscreen against servers on loopback: the
// caption's progress and its repaint rate, nested runs, 停止提取, and the
// output box's 保存到文件… and 去除重复名字 items.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <atomic>

#include "app/main_window.h"
#include "app/output_text_box.h"
#include "app/window_text.h"
#include "platform/uptime.h"
#include "platform/worker.h"
#include "run/extraction_run.h"
#include "support/forum_pages.h"
#include "support/modal.h"
#include "support/servers.h"

namespace velkaro {
namespace {

using testing::CannedReply;
using testing::CaptureServer;
using testing::HttpResponse;

const QString kTitle = QStringLiteral("VelkaroV2.0");
constexpr int kMembers = 100;  // five full pages

// The 4 skips "&pn=" itself, and atoi stops at the first character that is no digit, so "&pn=12
// HTTP/1.1" gives 12. A request without the parameter gives 0.
int PageOf(const std::string& request) {
  const auto at = request.find("&pn=");
  return at == std::string::npos ? 0 : std::atoi(request.c_str() + at + 4);
}

// Answers with the members that belong on the page the request names, held back by delayMs so that
// a test can keep a run waiting on a chosen page.
CannedReply ForumPage(const std::string& request, int delayMs = 0) {
  return CannedReply{
      HttpResponse(forum::MemberPage(forum::NamesOnPage(PageOf(request), kMembers), false, 0)),
      delayMs};
}

// Gives each test a fresh shown window and records every title change with its time. Tests read
// that list after the run, because captions shown on the way are gone by then.
class WindowFeaturesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = std::make_unique<MainWindow>(WindowSettings{"credit", "http://example.org", {}});
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // Connected only after the window is shown, so the list starts with the first change a test
    // causes.
    QObject::connect(window.get(), &QWidget::windowTitleChanged,
                     [this](const QString& title) { titles.push_back({title, UptimeMs()}); });
  }
  void TearDown() override { EXPECT_TRUE(WaitForLiveWorkers(3000)) << "a worker was left behind"; }

  // Returns when the run has ended, but events are still handled meanwhile: timers set before the
  // call can start a nested run or trigger the stop.
  RunEnd Run(const CaptureServer& server, int pages) {
    return RunExtraction(*window, RunSettings{"127.0.0.1:" + std::to_string(server.Port()),
                                              [pages](int& count) { count = pages; }, {}});
  }
  OutputTextBox* Box() { return window->findChild<OutputTextBox*>(QStringLiteral("编辑框2")); }
  // A missing item fails the test and gives null, so the caller has to check the result before
  // using it.
  QAction* MenuItem(const QString& text) {
    for (QAction* action : Box()->actions())
      if (action->text() == text) return action;
    ADD_FAILURE() << "no menu item " << text.toStdString();
    return nullptr;
  }
  bool TitleShown(const QString& title) const {
    for (const auto& shown : titles)
      if (shown.text == title) return true;
    return false;
  }

  // The time is taken from UptimeMs as the title changes, which lets a test measure the gap
  // between two repaints.
  struct Shown {
    QString text;
    std::int64_t atMs;
  };
  std::unique_ptr<MainWindow> window;
  std::vector<Shown> titles;
};

TEST_F(WindowFeaturesTest, CaptionShowsThePageAndNamesThenExactlyTheTitle) {
  // Holding page 2 for 500 ms leaves the caption time to be painted while only the 20 names of
  // page 1 are in.
  CaptureServer server([](const std::string& request) {
    return ForumPage(request, PageOf(request) == 2 ? 500 : 0);
  });
  EXPECT_EQ(Run(server, 3), RunEnd::kCompleted);
  EXPECT_TRUE(TitleShown(QStringLiteral("VelkaroV2.0 - 第 2/3 页 · 20 个名字")));
  EXPECT_EQ(window->windowTitle(), kTitle) << "at once when the run ends";
  // Longer than two 100 ms repaint intervals, so a repaint still pending from the run would show
  // up by overwriting the title.
  QTest::qWait(250);
  EXPECT_EQ(window->windowTitle(), kTitle);
  EXPECT_EQ(titles.back().text, kTitle);
}

TEST_F(WindowFeaturesTest, CaptionIsRepaintedAtMostTenTimesASecond) {
  // Forty replies held 15 ms each add up to 600 ms, room for several repaints, while single pages
  // come far faster than the caption may change.
  CaptureServer server([](const std::string& request) { return ForumPage(request, 15); });
  EXPECT_EQ(Run(server, 40), RunEnd::kCompleted);
  QTest::qWait(250);
  // Needed by the loop below as well: with three titles it checks one gap, from the first to the
  // second, and with fewer it would check none.
  ASSERT_GE(titles.size(), 3u) << "progress was shown during the run";
  // Every repaint but the one at the run's end comes 100 ms or more after
  // the one before (a coarse timer may fire up to 5% early).
  for (std::size_t i = 1; i + 1 < titles.size(); ++i)
    EXPECT_GE(titles[i].atMs - titles[i - 1].atMs, 94) << titles[i].text.toStdString();
  EXPECT_EQ(titles.back().text, kTitle);
}

TEST_F(WindowFeaturesTest, NestedRunShowsItsOwnCountThenTheOutersComesBack) {
  std::atomic<int> served{0};
  CaptureServer server([&served](const std::string& request) {
    // Requests are told apart by arrival: the first is the outer run's page 1, held 900 ms, the
    // second the nested run's only page, held 300 ms. Started at 150 ms, the nested run ends near
    // 450 ms, leaving the outer caption about as long to come back before its page arrives.
    const int n = served++;
    return ForumPage(request, n == 0 ? 900 : n == 1 ? 300 : 0);
  });
  const RunSettings nested{"127.0.0.1:" + std::to_string(server.Port()),
                           [](int& count) { count = 1; }, {}};
  QTimer::singleShot(150, [&] { (void)RunExtraction(*window, nested); });
  EXPECT_EQ(Run(server, 2), RunEnd::kCompleted);
  const QString inner = QStringLiteral("VelkaroV2.0 - 第 1/1 页 · 0 个名字");
  const QString outer = QStringLiteral("VelkaroV2.0 - 第 1/2 页 · 0 个名字");
  auto at = std::find_if(titles.begin(), titles.end(), [&](const Shown& s) { return s.text == inner; });
  ASSERT_NE(at, titles.end()) << "the nested run's count";
  // The search starts at the nested caption, because the outer one may also have been shown before
  // the nested run began and would then match too early.
  EXPECT_NE(std::find_if(at, titles.end(), [&](const Shown& s) { return s.text == outer; }),
            titles.end())
      << "the outer run's own count after the nested run's end";
  EXPECT_EQ(window->windowTitle(), kTitle);
}

TEST_F(WindowFeaturesTest, StopEndsEveryRunKeepsTheBoxAndSaysWhere) {
  CaptureServer server([](const std::string& request) {
    if (PageOf(request) == 1) return ForumPage(request);
    return CannedReply{"", -1};  // never answers
  });
  QAction* stop = MenuItem(QStringLiteral("停止提取"));
  ASSERT_NE(stop, nullptr);
  EXPECT_FALSE(stop->isEnabled());
  bool enabledDuringRuns = false;
  // Starts as the value the test does not expect, so a nested run that never started or never
  // returned fails the check.
  RunEnd nestedEnd = RunEnd::kCompleted;
  std::int64_t stoppedAt = 0;
  const RunSettings nested{"127.0.0.1:" + std::to_string(server.Port()),
                           [](int& count) { count = 4; }, {}};
  // By 200 ms the outer run should have page 1 and be waiting on page 2. The nested run then gets
  // its own page 1 and waits likewise, so the stop at 600 ms meets two waiting runs.
  QTimer::singleShot(200, [&] { nestedEnd = RunExtraction(*window, nested); });
  QTimer::singleShot(600, [&] {
    // Read here, while both runs are active, since the item is disabled again once they have
    // ended.
    enabledDuringRuns = stop->isEnabled();
    stoppedAt = UptimeMs();
    stop->trigger();
  });
  EXPECT_EQ(Run(server, 3), RunEnd::kStopped);
  EXPECT_LT(UptimeMs() - stoppedAt, 1500) << "the pages in flight were abandoned";
  EXPECT_EQ(nestedEnd, RunEnd::kStopped);
  EXPECT_TRUE(enabledDuringRuns);
  EXPECT_FALSE(stop->isEnabled());
  const Text page1 = [] {
    Text names;
    for (const Text& name : forum::NamesOnPage(1, kMembers)) names += DecoratedName(name, false, false);
    return names;
  }();
  EXPECT_EQ(QStringToGbk(window->OutputText()), page1 + page1)
      << "both runs' first pages stay";
  // The 4 is the nested run's page count, the outer's being 3: the caption names the run that was
  // showing when the stop came, and stays after both have ended.
  EXPECT_EQ(window->windowTitle(), QStringLiteral("VelkaroV2.0 - 已停止于第 2/4 页"));

  // The stop is over once every run has ended: the next run goes through.
  EXPECT_EQ(Run(server, 1), RunEnd::kCompleted);
  EXPECT_EQ(window->windowTitle(), kTitle);
}


TEST_F(WindowFeaturesTest, CaptionNamesARepeatedPage) {
  CaptureServer server([](const std::string& request) {
    const int page = PageOf(request);
    // Page 3 is answered with page 1's members by swapping the request text. Page 4 is held 400 ms
    // so that the note can be painted; the 60 names show that the repeated page's 20 are counted
    // too.
    return ForumPage(page == 3 ? "&pn=1" : request, page == 4 ? 400 : 0);
  });
  EXPECT_EQ(Run(server, 4), RunEnd::kCompleted);
  EXPECT_TRUE(TitleShown(QStringLiteral("VelkaroV2.0 - 第 4/4 页 · 60 个名字 · 第 3 页与第 1 页相同")));
  EXPECT_EQ(window->windowTitle(), kTitle);
}

}  // namespace
}  // namespace velkaro
