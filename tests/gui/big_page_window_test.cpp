// The largest page through the real window (offscreen): a page of member
// rows as large as the body cap (the cap lowered to the page's size, 48 MiB
// unless VELKARO_TEST_BIG_PAGE_MIB says otherwise), served by nginx.
// The window keeps answering a 10 ms timer all through the page (no step
// holds it for a large part of the page's time), the page's own buffers
// stay within twice the cap and go back after it, every name arrives; and
// 停止提取 or Esc during the page ends the run well before the page's end,
// keeping whole names only. How long the window waits at most (goal:
// 100 ms) and how soon a stop ends the run (goal: 1 s) are speed figures a
// busy machine moves: bench/big_page_bench.cpp measures them, at 256 MiB.
#include <gtest/gtest.h>

#include <QAction>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <thread>

#include "gui/main_window.h"
#include "gui/widgets/output_text_box.h"
#include "platform/allocator.h"
#include "platform/worker.h"
#include "run/extraction_run.h"
#include "run/name_decoration.h"
#include "support/member_lines_page.h"
#include "support/peak_memory.h"
#include "support/process_stats.h"
#include "support/servers.h"
#include "support/slowdown.h"
#include "text/qstring_gbk.h"
#include "web/request_worker.h"

namespace velkaro {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kTickMs = 10;
// A page read in one step holds the window for nearly all of the page's
// time; in slices, the longest hold is a few hundredths of it.
constexpr double kLongestGapShareOfPage = 0.5;
// Ten times what a stop takes on a quiet machine (about 30 ms), and still
// far below the rest of the page.
constexpr int kStopWithinMs = 1000;

double MsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// Counts the appends the run makes, from any thread's point of view.
class CountingWindow : public MainWindow {
 public:
  CountingWindow() : MainWindow(WindowSettings{"credit", "http://example.org", {}}) {}
  void AppendText(const Text& text) override {
    MainWindow::AppendText(text);
    ++appends;
  }
  std::atomic<int> appends{0};
};

class BigPageWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    KeepFreedMemoryForReuse();  // as the program does at start
    nginx =
        new testing::NginxServer("    location = /f/like/furank { rewrite ^ /big.html last; }\n");
    forum::WriteMemberLinesPage(nginx->Root() + "/big.html", forum::BigPageBytesForTests());
  }
  static void TearDownTestSuite() { delete nginx; }

  void SetUp() override {
    SetBodyCapForTests(forum::BigPageBytesForTests());
    window = std::make_unique<CountingWindow>();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }
  void TearDown() override {
    window.reset();
    SetBodyCapForTests(0);
    EXPECT_TRUE(WaitForLiveWorkers(3000)) << "a worker was left behind";
  }

  RunEnd RunOnePage() {
    const std::string host = "127.0.0.1:" + std::to_string(nginx->Port());
    return RunExtraction(*window, RunSettings{host, [](int& count) { count = 1; }, std::nullopt});
  }

  // What the box holds when every name of the page has arrived.
  static QString AllNames() {
    Text names;
    const std::size_t rows = forum::MemberLineCount(forum::BigPageBytesForTests());
    names.reserve(rows * 9);
    for (std::size_t i = 0; i < rows; ++i)
      names += DecoratedName(forum::MemberLineName(i), false, false);
    return GbkToQString(names);
  }

  // The box's text in UTF-16 and its line table, in KB: what the page is
  // meant to leave behind.
  long BoxKb() const {
    const auto* box = window->findChild<OutputTextBox*>();
    return static_cast<long>((window->OutputText().size() * 2 + box->LineCount() * 4) / 1024);
  }

  static testing::NginxServer* nginx;
  std::unique_ptr<CountingWindow> window;
};

testing::NginxServer* BigPageWindowTest::nginx = nullptr;

TEST_F(BigPageWindowTest, WindowAnswersMemoryStaysBoundedAndEveryNameArrives) {
  const long capKb = static_cast<long>(forum::BigPageBytesForTests() / 1024);
  Clock::time_point lastTick = Clock::now();
  double longestGapMs = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    longestGapMs = std::max(longestGapMs, MsBetween(lastTick, Clock::now()));
    lastTick = Clock::now();
  });
  const long beforeKb = testing::ResidentKb();
  testing::ResetPeakResident();
  ticker.start(kTickMs);
  lastTick = Clock::now();
  const Clock::time_point start = lastTick;
  EXPECT_EQ(RunOnePage(), RunEnd::kCompleted);
  const double pageMs = MsBetween(start, Clock::now());
  QTest::qWait(3 * kTickMs);  // the tick after the last step closes the last gap
  ticker.stop();
  const long aboveKb = testing::PeakResidentKb() - beforeKb - BoxKb();
  QTest::qWait(200);
  const long heldKb = testing::ResidentKb() - beforeKb - BoxKb();

  EXPECT_LT(longestGapMs, pageMs * kLongestGapShareOfPage)
      << "the window did not answer during the page, of " << pageMs << " ms";
  if (testing::kResidentMemoryTellsLeaks) {
    EXPECT_LT(aboveKb, 2 * capKb) << "KB the page held at its peak, the box's text left out";
    EXPECT_LT(heldKb, capKb / 4) << "KB still held after the page, the box's text left out";
  }
  EXPECT_TRUE(window->OutputText() == AllNames()) << "the names differ";
}

// How the person stops the run: 停止提取 in the output box's menu, or Esc.
enum class StopBy { kMenu, kEscape };
void PrintTo(StopBy by, std::ostream* out) {
  *out << (by == StopBy::kMenu ? "the menu" : "Esc");
}

class BigPageStopTest : public BigPageWindowTest, public ::testing::WithParamInterface<StopBy> {
 protected:
  // Sends the stop from another thread as the person's input arrives: it
  // waits in the event queue until the run lets events in.
  void SendStop() {
    if (GetParam() == StopBy::kEscape) {
      QCoreApplication::postEvent(window.get(),
                                  new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
      return;
    }
    QAction* stop = nullptr;
    for (QAction* action : window->findChild<OutputTextBox*>()->actions())
      if (action->text() == QStringLiteral("停止提取(&S)")) stop = action;
    QMetaObject::invokeMethod(stop, &QAction::trigger, Qt::QueuedConnection);
  }
};

TEST_P(BigPageStopTest, StopDuringThePageEndsTheRunWithinASecondKeepingWholeNames) {
  // The stop goes as soon as the page's first names are in the box.
  std::atomic<bool> sent{false};
  Clock::time_point sentAt;
  std::thread stopper([&] {
    const auto deadline = Clock::now() + std::chrono::seconds(120);
    while (window->appends == 0 && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    sentAt = Clock::now();
    sent = true;
    SendStop();
  });
  const RunEnd end = RunOnePage();
  const Clock::time_point endedAt = Clock::now();
  stopper.join();
  ASSERT_TRUE(sent);
  EXPECT_EQ(end, RunEnd::kStopped);
  EXPECT_LT(MsBetween(sentAt, endedAt), kStopWithinMs * testing::kSlowdown);
  const QString kept = window->OutputText();
  const QString all = AllNames();
  EXPECT_GT(kept.size(), 0);
  EXPECT_LT(kept.size(), all.size()) << "the page ran to its end";
  EXPECT_TRUE(all.startsWith(kept) && kept.endsWith(QStringLiteral("  ")))
      << "the box holds what is not a run of whole names from the page's start";
}

INSTANTIATE_TEST_SUITE_P(Stops, BigPageStopTest, ::testing::Values(StopBy::kMenu, StopBy::kEscape),
                         [](const auto& info) {
                           return info.param == StopBy::kMenu ? std::string("Menu")
                                                              : std::string("Escape");
                         });

}  // namespace
}  // namespace velkaro
