// The window left to itself and taken up again, offscreen against a forum
// on loopback that acts per page: 从第 p 页继续 after a run that ended
// early, 遇到安全验证时等待 with its pause in the caption, ended at once by
// 停止提取 or by closing the window, and failed pages in the title.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <optional>
#include <string>

#include "gui/main_window.h"
#include "gui/program.h"
#include "gui/widgets/output_text_box.h"
#include "platform/uptime.h"
#include "platform/worker.h"
#include "support/acting_forum.h"
#include "support/expected_names.h"
#include "support/forum_pages.h"
#include "support/window_driving.h"
#include "text/qstring_gbk.h"

namespace velkaro {
namespace {

using testing::ActingForum;
using testing::BlockForm;
using testing::CannedReply;
using testing::HttpResponse;

constexpr int kMembers = 100;  // five full pages
constexpr int kPages = 5;

QString NamesOf(const std::vector<int>& pages, bool atSign = false) {
  return GbkToQString(testing::ExpectedNames(pages, kMembers, atSign));
}

class WindowContinueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = std::make_unique<MainWindow>(WindowSettings{"credit", "http://example.org", {}});
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QObject::connect(window.get(), &QWidget::windowTitleChanged,
                     [this](const QString& title) { titles.push_back(title); });
  }
  void TearDown() override { EXPECT_TRUE(WaitForLiveWorkers(3000)) << "a worker was left behind"; }

  // Wires the window to `forum` as the program does, with a short first pause.
  void Connect(const ActingForum& forum, std::int64_t firstPauseMs = 300) {
    settings = RunSettings{forum.Host(), [](int& count) { count = kPages; }, std::nullopt};
    settings.firstRetryWaitMs = 50;
    settings.retries = 0;
    settings.firstBlockWaitMs = firstPauseMs;
    ConnectRuns(*window, settings);
  }
  void ClickExtract() { testing::ClickExtract(*window); }
  QAction* MenuItem(const QString& prefix) { return testing::OutputMenuItem(*window, prefix); }
  QAction* ContinueItem() { return MenuItem(QStringLiteral("从")); }
  // Chooses 从第 p 页继续; the item starts the run from the event loop,
  // where it then goes on to its end.
  void ChooseContinue() {
    ContinueItem()->trigger();
    QCoreApplication::processEvents();
  }
  QAction* WaitItem() { return MenuItem(QStringLiteral("遇到安全验证时等待")); }
  QLineEdit* ForumBox() { return window->findChild<QLineEdit*>(QStringLiteral("编辑框1")); }
  QCheckBox* AtSignBox() { return window->findChild<QCheckBox*>(QStringLiteral("选择框2")); }
  bool TitleShown(const QRegularExpression& pattern) const {
    for (const QString& title : titles)
      if (pattern.match(title).hasMatch()) return true;
    return false;
  }

  std::unique_ptr<MainWindow> window;
  RunSettings settings;
  std::vector<QString> titles;
};

// How the first run ends before its last page.
enum class EarlyEnd { kBlocked, kStopped, kLastPageFailed };

class ContinueItemTest : public WindowContinueTest,
                         public ::testing::WithParamInterface<EarlyEnd> {};

TEST_P(ContinueItemTest, GoesOnFromTheFirstPageNotWhollyInTheBoxWithTheSameInputs) {
  const EarlyEnd how = GetParam();
  ActingForum* self = nullptr;
  ActingForum forum([&self, how](int page, int times) {
    CannedReply reply = ActingForum::MemberPage(page, kMembers);
    if (page == 3 && times == 1 && how == EarlyEnd::kBlocked)
      reply = ActingForum::Block(BlockForm::kRedirectToCaptcha, self->Port());
    if (page == kPages && times == 1 && how == EarlyEnd::kLastPageFailed)
      reply = CannedReply{HttpResponse("", "", "404 Not Found")};
    // The first and the last page come slowly, so that each run is still
    // going when the item is looked at.
    if (page == 1 || page == kPages) reply.delayMs = 200;
    if (page == 3 && how == EarlyEnd::kStopped && times == 1) reply.delayMs = -1;  // never
    return reply;
  });
  self = &forum;
  Connect(forum);
  ForumBox()->setText(QStringLiteral("abc"));
  AtSignBox()->setChecked(true);
  ASSERT_FALSE(ContinueItem()->isEnabled()) << "nothing to go on with yet";
  QObject timers;  // takes its timers along when the test ends
  if (how == EarlyEnd::kStopped)
    QTimer::singleShot(500, &timers, [this] { MenuItem(QStringLiteral("停止提取"))->trigger(); });
  std::optional<bool> enabledDuringTheRun;
  QTimer::singleShot(100, &timers, [&] { enabledDuringTheRun = ContinueItem()->isEnabled(); });
  ClickExtract();
  EXPECT_EQ(enabledDuringTheRun, false);

  const int continueFrom = how == EarlyEnd::kLastPageFailed ? kPages : 3;
  ASSERT_TRUE(ContinueItem()->isEnabled());
  EXPECT_EQ(ContinueItem()->text(), QStringLiteral("从第 %1 页继续(&G)").arg(continueFrom));
  // Another forum name and option in the boxes meanwhile: the item goes on
  // with the run's own.
  ForumBox()->setText(QStringLiteral("other"));
  AtSignBox()->setChecked(false);
  std::optional<bool> enabledDuringTheContinuedRun;
  QTimer::singleShot(100, &timers,
                     [&] { enabledDuringTheContinuedRun = ContinueItem()->isEnabled(); });
  ChooseContinue();
  EXPECT_EQ(enabledDuringTheContinuedRun, false);

  EXPECT_EQ(window->OutputText(), NamesOf(testing::PageRange(1, kPages), true))
      << "each page's names once";
  EXPECT_EQ(ForumBox()->text(), QStringLiteral("abc"));
  EXPECT_TRUE(AtSignBox()->isChecked());
  std::vector<int> asked = forum.PagesAsked();
  EXPECT_EQ(std::vector<int>(asked.end() - (kPages - continueFrom + 1), asked.end()),
            testing::PageRange(continueFrom, kPages))
      << "the continued run reads from p to the first run's last page";
  EXPECT_FALSE(ContinueItem()->isEnabled()) << "the continued run completed";
  EXPECT_EQ(ContinueItem()->text(), QStringLiteral("从停止处继续(&G)"));
}

INSTANTIATE_TEST_SUITE_P(Ends, ContinueItemTest,
                         ::testing::Values(EarlyEnd::kBlocked, EarlyEnd::kStopped,
                                           EarlyEnd::kLastPageFailed),
                         [](const auto& info) {
                           switch (info.param) {
                             case EarlyEnd::kBlocked:
                               return std::string("Blocked");
                             case EarlyEnd::kStopped:
                               return std::string("Stopped");
                             case EarlyEnd::kLastPageFailed:
                               break;
                           }
                           return std::string("LastPageFailed");
                         });

TEST_F(WindowContinueTest, WithTheWaitItemABlockPausesTheRunAndTheCaptionSaysUntilWhen) {
  ActingForum forum([](int page, int times) {
    if (page == 3 && times == 1) return ActingForum::Block(BlockForm::kOkTitled, 0);
    CannedReply reply = ActingForum::MemberPage(page, kMembers);
    reply.delayMs = page == 1 ? 300 : 0;
    return reply;
  });
  Connect(forum);
  ASSERT_TRUE(WaitItem()->isCheckable());
  EXPECT_FALSE(WaitItem()->isChecked()) << "off at first";
  // Checked while the run goes on, before the block comes.
  QObject timers;  // takes its timers along when the test ends
  QTimer::singleShot(100, &timers, [this] { WaitItem()->trigger(); });
  bool answered = false;  // the window's events flow during the pause
  QTimer::singleShot(500, &timers, [&] { answered = true; });
  ClickExtract();
  EXPECT_TRUE(answered);
  EXPECT_EQ(window->OutputText(), NamesOf(testing::PageRange(1, kPages)));
  EXPECT_EQ(forum.GapsBetweenTriesOf(3).size(), 1u);
  EXPECT_GE(forum.GapsBetweenTriesOf(3).at(0), 300);
  EXPECT_TRUE(TitleShown(QRegularExpression(
      QStringLiteral("^VelkaroV2\\.0 - 第 3 页需要安全验证，\\d\\d:\\d\\d:\\d\\d 再试$"))));
  EXPECT_EQ(window->windowTitle(), QStringLiteral("VelkaroV2.0"));
  EXPECT_TRUE(WaitItem()->isChecked()) << "kept for the next run";
}

// No network from the first page on: with the wait item, the failed pages
// in a row, page 1 among them, are waited out like a block.
TEST_F(WindowContinueTest, WithTheWaitItemAnOutageFromPageOneIsWaitedOut) {
  std::atomic<int> requests = 0;
  ActingForum forum([&requests](int page, int) {
    if (++requests <= 2) return CannedReply{HttpResponse("", "", "500 Internal Server Error")};
    return ActingForum::MemberPage(page, kMembers);
  });
  Connect(forum);
  settings.maxFailuresInARow = 2;
  WaitItem()->setChecked(true);
  ClickExtract();
  EXPECT_EQ(forum.PagesAsked(), (std::vector<int>{1, 2, 1, 2, 3, 4, 5}));
  EXPECT_EQ(window->OutputText(), NamesOf(testing::PageRange(1, kPages)));
  EXPECT_TRUE(TitleShown(QRegularExpression(
      QStringLiteral("^VelkaroV2\\.0 - 连续 2 页失败，\\d\\d:\\d\\d:\\d\\d 再试$"))));
  EXPECT_EQ(window->windowTitle(), QStringLiteral("VelkaroV2.0"));
}

TEST_F(WindowContinueTest, WithoutTheWaitItemABlockEndsTheRun) {
  ActingForum forum([](int page, int times) {
    if (page == 3 && times == 1) return ActingForum::Block(BlockForm::kOkTitled, 0);
    return ActingForum::MemberPage(page, kMembers);
  });
  Connect(forum);
  ClickExtract();
  EXPECT_EQ(forum.PagesAsked(), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(window->windowTitle(), QStringLiteral("VelkaroV2.0 - 第 3 页需要安全验证，已停止"));
}

class PauseEndTest : public WindowContinueTest, public ::testing::WithParamInterface<bool> {};

TEST_P(PauseEndTest, StopOrClosingEndsAPauseAtOnce) {
  const bool closing = GetParam();
  ActingForum forum([](int page, int) {
    if (page == 2) return ActingForum::Block(BlockForm::kOkTitled, 0);
    return ActingForum::MemberPage(page, kMembers);
  });
  Connect(forum, 60'000);
  WaitItem()->setChecked(true);
  std::int64_t endedAt = 0;
  QObject timers;  // takes its timers along when the test ends
  QTimer::singleShot(500, &timers, [&] {
    EXPECT_TRUE(window->windowTitle().contains(QStringLiteral("再试"))) << "paused by now";
    endedAt = UptimeMs();
    if (closing)
      window->close();
    else
      MenuItem(QStringLiteral("停止提取"))->trigger();
  });
  ClickExtract();
  EXPECT_LT(UptimeMs() - endedAt, 10000) << "the pause of a minute was not cut short";
  EXPECT_EQ(forum.PagesAsked(), (std::vector<int>{1, 2}));
  EXPECT_EQ(window->OutputText(), NamesOf({1}));
  if (!closing) {
    EXPECT_EQ(ContinueItem()->text(), QStringLiteral("从第 2 页继续(&G)"));
  }
}

INSTANTIATE_TEST_SUITE_P(Ways, PauseEndTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Close" : "Stop"; });

TEST_F(WindowContinueTest, FailedPagesShowInTheTitleAndFiveInARowEndTheRun) {
  ActingForum forum([](int page, int) {
    if (page >= 2) return CannedReply{HttpResponse("x"), 150, 0};  // slow enough to be seen
    return ActingForum::MemberPage(page, kMembers);
  });
  Connect(forum);
  settings.askPageCount = [](int& count) {
    count = 100000;
  };
  ClickExtract();
  EXPECT_EQ(forum.PagesAsked(), testing::PageRange(1, 6))
      << "five failed pages in a row, then no more";
  EXPECT_TRUE(
      TitleShown(QRegularExpression(QStringLiteral("^\\d/100000页 · 20名 · [1-4]页失败$"))));
  EXPECT_EQ(window->windowTitle(),
            QStringLiteral("VelkaroV2.0 - 连续 5 页失败，已停止 · 5 页失败：连接中断"));
  EXPECT_EQ(ContinueItem()->text(), QStringLiteral("从第 2 页继续(&G)"));
}

// Qt's warnings while an object of this type lives, kept in order; the
// offscreen platform's notes on what it cannot do left out.
class QtWarnings {
 public:
  QtWarnings() {
    seen_ = &lines_;
    previous_ =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
          if (type == QtDebugMsg || type == QtInfoMsg) return;
          if (text.startsWith(QStringLiteral("This plugin does not support"))) return;
          seen_->push_back(text.toStdString());
        });
  }
  ~QtWarnings() {
    qInstallMessageHandler(previous_);
    seen_ = nullptr;
  }
  const std::vector<std::string>& Lines() const { return lines_; }

 private:
  static inline std::vector<std::string>* seen_ = nullptr;
  std::vector<std::string> lines_;
  QtMessageHandler previous_ = nullptr;
};

// How the person closes the window.
enum class CloseWay { kEsc, kCloseButton };

struct MenuContinueCase {
  const char* name;
  CloseWay way;
  bool duringTheRun;  // else once the continued run has read its last page
};

void PrintTo(const MenuContinueCase& c, std::ostream* out) {
  *out << c.name;
}

class ContinueFromTheMenuTest : public WindowContinueTest,
                                public ::testing::WithParamInterface<MenuContinueCase> {
 protected:
  // Right-clicks the output box; the menu that opened, or null.
  QMenu* OpenMenu() {
    auto* box = window->findChild<OutputTextBox*>(QStringLiteral("编辑框2"));
    const QPoint at(30, 10);
    QContextMenuEvent click(QContextMenuEvent::Mouse, at, box->viewport()->mapToGlobal(at));
    QApplication::sendEvent(box->viewport(), &click);
    (void)QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 5000);
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
  }
  void CloseWindow(CloseWay way) {
    if (way == CloseWay::kEsc)
      QTest::keyClick(ForumBox(), Qt::Key_Escape);
    else
      window->windowHandle()->close();  // what the title bar's X asks for
  }
};

// The item chosen in the open menu with its letter, then the window closed
// by Esc or its close button: the run continued from the menu never runs
// inside the menu, which deletes itself once closed.
TEST_P(ContinueFromTheMenuTest, ClosingTheWindowAfterwardsBreaksNothing) {
  const MenuContinueCase& c = GetParam();
  ActingForum forum([](int page, int times) {
    if (page == 3 && times == 1) return ActingForum::Block(BlockForm::kOkTitled, 0);
    CannedReply reply = ActingForum::MemberPage(page, kMembers);
    if (page == 4) reply.delayMs = 400;  // the continued run is still going when it closes
    return reply;
  });
  Connect(forum);
  ClickExtract();
  ASSERT_TRUE(ContinueItem()->isEnabled());
  const QtWarnings warnings;
  QMenu* menu = OpenMenu();
  ASSERT_NE(menu, nullptr) << "no menu opened";
  QObject timers;  // takes its timers along when the test ends
  if (c.duringTheRun) QTimer::singleShot(200, &timers, [&] { CloseWindow(c.way); });
  QTest::keyClick(menu, Qt::Key_G);
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        return forum.PagesAsked().size() >= 4 && !MenuItem(QStringLiteral("停止提取"))->isEnabled();
      },
      10000))
      << "the continued run never ended";
  if (!c.duringTheRun) CloseWindow(c.way);
  EXPECT_FALSE(window->isVisible());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  EXPECT_EQ(window->findChildren<QMenu*>().size(), 0u) << "the menu outlived its closing";
  EXPECT_EQ(warnings.Lines(), std::vector<std::string>{}) << "Qt warned";
  const std::vector<int> asked = forum.PagesAsked();
  EXPECT_EQ(std::vector<int>(asked.begin(), asked.begin() + 4), (std::vector<int>{1, 2, 3, 3}))
      << "continued from the blocked page";
}

INSTANTIATE_TEST_SUITE_P(
    Ways, ContinueFromTheMenuTest,
    ::testing::Values(MenuContinueCase{"EscDuringTheRun", CloseWay::kEsc, true},
                      MenuContinueCase{"CloseButtonDuringTheRun", CloseWay::kCloseButton, true},
                      MenuContinueCase{"EscAfterTheRun", CloseWay::kEsc, false},
                      MenuContinueCase{"CloseButtonAfterTheRun", CloseWay::kCloseButton, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velkaro
