// The window on a real desktop: Xvfb with openbox, so that the window
// manager's frame, placement on the screen and pop-up menus are real.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <map>
#include <QFontMetrics>
#include <QImage>

#include "gui/input_box.h"
#include "gui/main_window.h"
#include "gui/run_caption.h"
#include "gui/widgets/output_text_box.h"
#include "support/modal.h"
#include "support/run_progress.h"

namespace velkaro {
namespace {

constexpr int kSettleMs = 5000;  // bound on waiting for the window manager

// Where a window of `size` lies when centred on the primary screen.
QPoint CentredTopLeft(QSize size) {
  // Uses the whole screen, not the area left beside panels. The integer division leaves an odd
  // spare pixel on the right or below: 1024 - 503 = 521 gives an offset of 260.
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  return {screen.x() + (screen.width() - size.width()) / 2,
          screen.y() + (screen.height() - size.height()) / 2};
}

// Written as width x height + x + y, so that a failed EXPECT_EQ on two rectangles prints figures
// that can be read and compared.
std::string Describe(QRect r) {
  return std::to_string(r.width()) + "x" + std::to_string(r.height()) + "+" +
         std::to_string(r.x()) + "+" + std::to_string(r.y());
}

// Until the window manager has reported its frame, Qt gives the same rectangle for both. A
// difference therefore means that the frame's sizes are known.
bool IsFramed(const QWidget& w) {
  return w.frameGeometry() != w.geometry();
}

// Gives each test a fresh window that is shown, active and framed. A failed ASSERT in SetUp keeps
// the test's body from running, so the tests may use both members without checking them.
class DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = std::make_unique<MainWindow>(WindowSettings{
        QStringLiteral("作者"), QStringLiteral("https://example.org"), [](const QString&) {
          return true;
        }});
    window->show();
    // Being active comes first because keys typed through the window system need it. The frame is
    // awaited on its own, as it can arrive later and the position checks depend on it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get(), kSettleMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return IsFramed(*window); }, kSettleMs))
        << "the window manager never framed the window";
    // Found by object name and type: changing either in the window makes this null, which the next
    // line reports.
    output = window->findChild<OutputTextBox*>(QStringLiteral("编辑框2"));
    ASSERT_NE(output, nullptr);
  }

  std::unique_ptr<MainWindow> window;
  // Owned by the window, so it must not be used once the window is gone.
  OutputTextBox* output = nullptr;
};

TEST_F(DesktopTest, OuterSizeCountsTheFrameAndTheWindowIsCentred) {
  const QSize outer = MainWindow::kOuterSize;
  // Waits for the fitting; the check below says what was there if it never came.
  (void)QTest::qWaitFor(
      [&] { return window->frameGeometry() == QRect(CentredTopLeft(outer), outer); }, kSettleMs);
  // Compared again after the wait, whose result is dropped, so that a timeout prints both
  // rectangles and the client area instead of a bare false.
  EXPECT_EQ(Describe(window->frameGeometry()), Describe(QRect(CentredTopLeft(outer), outer)))
      << "client " << Describe(window->geometry());
  // Equal limits are what makes the size fixed: neither the person nor the window manager can then
  // resize the window.
  EXPECT_EQ(window->minimumSize(), window->maximumSize());
}

TEST_F(DesktopTest, PageCountDialogIsCentredOnTheScreenWhereverTheWindowIs) {
  // Moves the window into a corner first. A dialog centred on its parent would then lie far from
  // the screen's centre, and the check below could tell the two apart.
  window->move(10, 10);
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->frameGeometry().topLeft() == QPoint(10, 10); },
                              kSettleMs));
  QRect dialogFrame;
  // Must be set up before Ask, which does not return until its dialog closes: the measuring and
  // the closing have to happen from inside that call.
  testing::WhenModalShown([&](QWidget& dialog) {
    (void)QTest::qWaitFor(
        [&] {
          // The frame is required too: without it the bare client area could pass for centred, and
          // the frame added later would shift the result. The dialog's size is read anew on each
          // try, since framing changes it.
          return IsFramed(dialog) &&
                 dialog.frameGeometry().topLeft() == CentredTopLeft(dialog.frameGeometry().size());
        },
        kSettleMs);
    // Copied out while the dialog is still open, because the check runs only after Ask has
    // returned.
    dialogFrame = dialog.frameGeometry();
    dialog.close();
  });
  int pageCount = 0;
  InputBox::Ask(QStringLiteral("页数"), QStringLiteral("页数"), QString(), pageCount,
                InputBox::kWholeNumberMode, window.get());
  const QPoint offset = dialogFrame.topLeft() - CentredTopLeft(dialogFrame.size());
  EXPECT_TRUE(offset.isNull()) << "dialog at " << Describe(dialogFrame) << ", off centre by "
                               << offset.x() << ", " << offset.y();
}

// The menu's items as shown: "&" marks dropped, "-" for a separator and
// " (greyed)" after an item that cannot act.
std::vector<std::string> Items(const QMenu& menu) {
  std::vector<std::string> items;
  for (QAction* action : menu.actions()) {
    if (action->isSeparator()) {
      items.push_back("-");
      continue;
    }
    // Works on a copy, since remove changes the string in place. "撤消(&U)" becomes "撤消(U)", with "
    // (greyed)" added when the action is disabled.
    items.push_back(QString(action->text()).remove(u'&').toStdString() +
                    (action->isEnabled() ? "" : " (greyed)"));
  }
  return items;
}

// Right-clicks the output box through the window system; the menu that opened, or null.
QMenu* RightClick(MainWindow& window, OutputTextBox& box) {
  // The click goes to the top-level window, which finds the widget under it, so the point has to
  // be in the window's coordinates and not in the viewport's.
  const QPoint at = box.viewport()->mapTo(&window, QPoint(30, 10));
  QTest::mouseClick(window.windowHandle(), Qt::RightButton, {}, at);
  (void)QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, kSettleMs);
  // Null when nothing popped up in time, so callers assert on it. An older popup that is still
  // open would be returned at once: callers that open a second menu wait for the first to go.
  return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

// Here `text` must match the action's text in full, with its "&" mark, unlike the strings Items
// gives. The click lands in the middle of the item as laid out, so the menu has to be open.
void ChooseItem(QMenu& menu, const QString& text) {
  for (QAction* action : menu.actions()) {
    if (action->text() == text) {
      QTest::mouseClick(&menu, Qt::LeftButton, {}, menu.actionGeometry(action).center());
      return;
    }
  }
  ADD_FAILURE() << "no item " << text.toStdString();
}

void TypeInto(QWidget& box, const char* typed) {
  box.setFocus();
  QTest::keyClicks(&box, typed);
}

// One state of the box and clipboard, and the standard items expected for it. The test adds the
// window's own items, which are the same in each case. Equal selectFrom and selectTo mean a caret
// without a selection.
struct MenuStateCase {
  const char* name;
  const char* typed;     // typed by hand (undoable)
  const char* appended;  // then appended by a run (not undoable)
  int selectFrom, selectTo;
  const char* clipboard;
  std::vector<std::string> items;
};

// Found by GoogleTest through the argument's namespace, so that a failure shows the case's name
// instead of the struct's bytes.
void PrintTo(const MenuStateCase& c, std::ostream* out) {
  *out << c.name;
}

class ContextMenuStateTest : public DesktopTest,
                             public ::testing::WithParamInterface<MenuStateCase> {};

TEST_P(ContextMenuStateTest, RightClickShowsTheStandardItemsGreyedWhenTheyCannotAct) {
  const MenuStateCase& c = GetParam();
  // The clipboard is set in each case, the empty one included, because it outlives a single test
  // and decides whether 粘贴 is greyed.
  QGuiApplication::clipboard()->setText(QString::fromUtf8(c.clipboard));
  TypeInto(*output, c.typed);
  window->AppendText(c.appended);
  // Selected last, since the positions count over typed and appended text together: "ab" and "cd"
  // make 0 to 4 the whole box.
  output->Select(c.selectFrom, c.selectTo);
  QMenu* menu = RightClick(*window, *output);
  ASSERT_NE(menu, nullptr) << "no menu opened on right-click";
  std::vector<std::string> expected = c.items;
  // The window's own items follow; 停止提取 is greyed while no run goes on.
  for (const char* item : {"-", "停止提取(S) (greyed)", "从停止处继续(G) (greyed)",
                           "遇到安全验证时等待(W)", "保存到文件(F)…", "去除重复名字(R)"})
    expected.push_back(item);
  EXPECT_EQ(Items(*menu), expected);
  // Closed by hand, as no item was chosen: an open popup would be taken for the next test's menu.
  menu->close();
}

// In the last case 撤消 is greyed although "ab" was typed, because the append came after it, and 全选
// is greyed because all four characters are selected already.
INSTANTIATE_TEST_SUITE_P(
    States, ContextMenuStateTest,
    ::testing::Values(MenuStateCase{"EmptyBoxEmptyClipboard",
                                    "",
                                    "",
                                    0,
                                    0,
                                    "",
                                    {"撤消(U) (greyed)", "-", "剪切(T) (greyed)",
                                     "复制(C) (greyed)", "粘贴(P) (greyed)", "删除(D) (greyed)",
                                     "-", "全选(A) (greyed)"}},
                      MenuStateCase{"TypedNoSelection",
                                    "ab",
                                    "",
                                    2,
                                    2,
                                    "x",
                                    {"撤消(U)", "-", "剪切(T) (greyed)", "复制(C) (greyed)",
                                     "粘贴(P)", "删除(D) (greyed)", "-", "全选(A)"}},
                      MenuStateCase{"AppendedAllSelected",
                                    "ab",
                                    "cd",
                                    0,
                                    4,
                                    "",
                                    {"撤消(U) (greyed)", "-", "剪切(T)", "复制(C)",
                                     "粘贴(P) (greyed)", "删除(D)", "-", "全选(A) (greyed)"}}),
    [](const auto& info) { return info.param.name; });

// One item chosen on a box holding "abcd" with "XY" on the clipboard, and the text, clipboard and
// selection it must leave behind.
struct MenuActionCase {
  const char* name;
  const char* item;
  int selectFrom, selectTo;
  const char* text;  // the box afterwards
  const char* clipboard;
  int selectedFrom, selectedTo;
};

void PrintTo(const MenuActionCase& c, std::ostream* out) {
  *out << c.name;
}

class ContextMenuActionTest : public DesktopTest,
                              public ::testing::WithParamInterface<MenuActionCase> {};

TEST_P(ContextMenuActionTest, EachItemActsOnTheBox) {
  const MenuActionCase& c = GetParam();
  QGuiApplication::clipboard()->setText(QStringLiteral("XY"));
  TypeInto(*output, "abcd");
  output->Select(c.selectFrom, c.selectTo);
  QMenu* menu = RightClick(*window, *output);
  ASSERT_NE(menu, nullptr) << "no menu opened on right-click";
  ChooseItem(*menu, QString::fromUtf8(c.item));
  // The box is read only after the menu has gone, when the choice has been dealt with.
  EXPECT_TRUE(
      QTest::qWaitFor([] { return QApplication::activePopupWidget() == nullptr; }, kSettleMs));
  EXPECT_EQ(output->Contents().toStdString(), c.text);
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), c.clipboard);
  EXPECT_EQ(output->SelectionStart(), c.selectedFrom);
  EXPECT_EQ(output->SelectionEnd(), c.selectedTo);
}

// Paste replaces "bc", selected from 1 to 3, with "XY": the box holds "aXYd", the caret stands at
// 3 and the clipboard is unchanged. Undo takes back all four typed letters in one step.
INSTANTIATE_TEST_SUITE_P(
    Items, ContextMenuActionTest,
    ::testing::Values(MenuActionCase{"Undo", "撤消(&U)", 4, 4, "", "XY", 0, 0},
                      MenuActionCase{"Cut", "剪切(&T)", 1, 3, "ad", "bc", 1, 1},
                      MenuActionCase{"Copy", "复制(&C)", 1, 3, "abcd", "bc", 1, 3},
                      MenuActionCase{"Paste", "粘贴(&P)", 1, 3, "aXYd", "XY", 3, 3},
                      MenuActionCase{"Delete", "删除(&D)", 1, 3, "ad", "XY", 1, 1},
                      MenuActionCase{"SelectAll", "全选(&A)", 2, 2, "abcd", "XY", 0, 4}),
    [](const auto& info) { return info.param.name; });

TEST_F(DesktopTest, CtrlZTakesBackTypingRedoesItAndFindsNothingAfterAnAppend) {
  // Keys go to the native window, not straight to the box, so they pass through focus and shortcut
  // handling as real ones do.
  QWindow* keys = window->windowHandle();
  output->setFocus();
  QTest::keyClick(keys, Qt::Key_Z);
  QTest::keyClick(keys, Qt::Key_Q);
  ASSERT_EQ(output->Contents().toStdString(), "zq");
  // Undo has a single level: the first Ctrl+Z removes both letters together, and the second undoes
  // that undo, bringing "zq" back.
  QTest::keyClick(keys, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(output->Contents().toStdString(), "");
  QTest::keyClick(keys, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(output->Contents().toStdString(), "zq");

  // An append drops what could be undone. Otherwise Ctrl+Z could bring back a text from before the
  // names arrived and lose them.
  window->AppendText("name  ");
  QTest::keyClick(keys, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(output->Contents().toStdString(), "zqname  ");
}

TEST_F(DesktopTest, ActionsTheWindowAddsFollowTheStandardItems) {
  QAction extra(QStringLiteral("另一项"));
  int chosen = 0;
  QObject::connect(&extra, &QAction::triggered, [&] { ++chosen; });
  window->AddOutputMenuAction(&extra);
  QMenu* menu = RightClick(*window, *output);
  ASSERT_NE(menu, nullptr) << "no menu opened on right-click";
  const std::vector<std::string> items = Items(*menu);
  // Eight standard entries with their two separators, one more separator, the window's five items
  // and the added one make 15. Asserted, because the next check steps back seven entries from the
  // end.
  ASSERT_EQ(items.size(), 15u);
  EXPECT_EQ(std::vector<std::string>(items.end() - 7, items.end()),
            (std::vector<std::string>{"-", "停止提取(S) (greyed)", "从停止处继续(G) (greyed)",
                                      "遇到安全验证时等待(W)", "保存到文件(F)…",
                                      "去除重复名字(R)", "另一项"}));
  ChooseItem(*menu, QStringLiteral("另一项"));
  EXPECT_EQ(chosen, 1);
}

// A keyboard user opens the menu and presses one letter: an item reached
// so must be the only one with that letter, or the letter only moves the
// highlight between the items that share it.
TEST_F(DesktopTest, EachOfTheWindowsItemsIsChosenWithOneLetterOfItsOwn) {
  // Holds one repeated name, so that choosing R further down has a visible effect.
  window->AppendText("a  a  ");
  QMenu* menu = RightClick(*window, *output);
  ASSERT_NE(menu, nullptr) << "no menu opened on right-click";
  // Counts letters over the whole menu, standard items included, since a window item may clash
  // with those as well as with its neighbours.
  std::map<int, int> itemsWithLetter;
  for (QAction* action : menu->actions())
    if (!action->isSeparator()) ++itemsWithLetter[QKeySequence::mnemonic(action->text())[0].key()];
  for (QAction* action : output->actions()) {
    const QKeySequence letter = QKeySequence::mnemonic(action->text());
    // Checked before the lookup below, which reads the first key of the sequence.
    ASSERT_FALSE(letter.isEmpty()) << action->text().toStdString();
    EXPECT_EQ(itemsWithLetter[letter[0].key()], 1) << action->text().toStdString();
  }
  QTest::keyClick(menu, Qt::Key_W);
  EXPECT_TRUE(
      QTest::qWaitFor([] { return QApplication::activePopupWidget() == nullptr; }, kSettleMs));
  EXPECT_TRUE(window->WaitsOutBlocks()) << "W checked 遇到安全验证时等待";
  // Opened anew, because choosing W closed the first menu.
  menu = RightClick(*window, *output);
  ASSERT_NE(menu, nullptr);
  QTest::keyClick(menu, Qt::Key_R);
  EXPECT_TRUE(
      QTest::qWaitFor([] { return QApplication::activePopupWidget() == nullptr; }, kSettleMs));
  EXPECT_EQ(window->OutputText(), "a  ") << "R chose 去除重复名字";
}

TEST_F(DesktopTest, RemovingRepeatedNamesFromTheMenuCanBeUndone) {
  // "@b" counts as a repeat of "b", and the first of equal names stays where it was: five names
  // become a, b and c.
  window->AppendText("a  b  a  @b  c  ");
  QMenu* menu = RightClick(*window, *output);
  ASSERT_NE(menu, nullptr) << "no menu opened on right-click";
  ChooseItem(*menu, QStringLiteral("去除重复名字(&R)"));
  EXPECT_EQ(window->OutputText(), "a  b  c  ");
  output->setFocus();
  // The append left nothing to undo, so this one step can only be the removal itself, and it
  // brings back both names at once.
  QTest::keyClick(output, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(window->OutputText(), "a  b  a  @b  c  ");
}

TEST_F(DesktopTest, InputMethodCommitsInThePageCountLineAreFilteredLikeTypedKeys) {
  testing::WhenModalShown([&](QWidget& dialog) {
    auto* line = dialog.findChild<QLineEdit*>();
    ASSERT_NE(line, nullptr);
    // The full-width "３" and all of "ab１２" are refused, "-1" is taken whole, and "2x" gives only
    // its 2. The line goes from empty to "-1" and then "-12".
    for (const QString& committed : {QStringLiteral("３"), QStringLiteral("ab１２"),
                                     QStringLiteral("-1"), QStringLiteral("2x")}) {
      QInputMethodEvent commit;
      // A commit string reaches the line without any key press, so a filter on key events alone
      // would let these characters through.
      commit.setCommitString(committed);
      QApplication::sendEvent(line, &commit);
    }
    EXPECT_EQ(line->text().toStdString(), "-12");
    QTest::keyClick(line, Qt::Key_Return);
  });
  int pageCount = 0;
  EXPECT_TRUE(InputBox::Ask(QStringLiteral("页数"), QStringLiteral("页数"), QString(), pageCount,
                            InputBox::kWholeNumberMode, window.get()));
  // A minus sign is accepted, so the dialog can return a negative count and callers have to deal
  // with it.
  EXPECT_EQ(pageCount, -12);
}

// The title bar above the client area, as the screen shows it.
QImage TitleBar(const QWidget& w) {
  // The title bar is the strip between the top of the frame and the top of the client area. It is
  // grabbed from the screen because the window manager paints it, not Qt.
  const QRect frame = w.frameGeometry();
  const QRect bar(frame.x(), frame.y(), frame.width(), w.geometry().y() - frame.y());
  return QGuiApplication::primaryScreen()
      ->grabWindow(0, bar.x(), bar.y(), bar.width(), bar.height())
      .toImage()
      .convertToFormat(QImage::Format_RGB32);
}

// Sets the title and waits until the window manager has painted it (two
// grabs in a row agree and differ from what was there before).
QImage TitleBarShowing(QWidget& w, const QString& title) {
  // `last` starts as the old picture, so the first grab can never count as settled. Setting a
  // title that looks like the current one would wait for the full limit.
  const QImage before = TitleBar(w);
  w.setWindowTitle(title);
  QImage last = before;
  (void)QTest::qWaitFor(
      [&] {
        // Runs the event loop between grabs and gives the window manager time to paint.
        QTest::qWait(50);
        const QImage now = TitleBar(w);
        const bool settled = now == last && now != before;
        last = now;
        return settled;
      },
      kSettleMs);
  return last;
}

// The columns where two grabs differ: where one title's text lies.
std::pair<int, int> ChangedColumns(const QImage& a, const QImage& b) {
  // Both ends are inclusive, and {-1, -1} means the grabs are equal. What stays the same in both,
  // such as buttons, drops out of the result.
  int first = -1, last = -1;
  for (int x = 0; x < std::min(a.width(), b.width()); ++x)
    for (int y = 0; y < std::min(a.height(), b.height()); ++y)
      if (a.pixel(x, y) != b.pixel(x, y)) {
        if (first < 0) first = x;
        last = x;
        break;
      }
  return {first, last};
}

// The font openbox draws active window titles in (its default rc.xml:
// sans, 8 points, bold).
QFont TitleFont() {
  // Has to match the window manager's theme: the widths measured with it are compared with the
  // pixels on the screen.
  QFont font(QStringLiteral("Sans"));
  font.setPointSizeF(8);
  font.setBold(true);
  return font;
}

using testing::ProgressAt;

// The longest titles, with seven-digit figures, fit the space openbox
// leaves for the title in the 503-pixel window: their width in the title
// font is within it, and what the title bar shows is that whole text (the
// window manager shortens a title that does not fit to the full width).
TEST_F(DesktopTest, TheLongestTitlesFitTheTitleBar) {
  // Chosen to agree with each other: 20 names a page for 1234567 pages make 24691340, and the
  // repeated page is the one just before.
  constexpr std::int64_t kPage = 1234567, kRepeated = 1234566, kNames = 24691340;
  constexpr int kPages = 9999999;
  // Each caption is driven through the calls a run makes, starting with RunStarted, so the titles
  // measured are the ones RunCaption really builds.
  RunCaption running;
  running.RunStarted(ProgressAt(0, kPages, 0));
  running.PageChanged(ProgressAt(kPage, kPages, kNames, kRepeated));
  RunCaption stopped;
  stopped.RunStarted(ProgressAt(0, kPages, 0));
  stopped.PageChanged(ProgressAt(kPage, kPages, kNames));
  stopped.Stopped();
  stopped.RunEnded(ProgressAt(kPage, kPages, kNames), RunEnd::kStopped);
  RunCaption failed;
  failed.RunStarted(ProgressAt(0, kPages, 0));
  RunProgress failures = ProgressAt(kPages, kPages, kNames);
  // Fills the list with 1234567 entries, which gives the number of failed pages seven digits too.
  failures.failedPages.assign(kPage, 0);
  failures.firstFailure = FailedPage{1, PageOutcome::Failed(PageFailure::kHttpsToHttp)};
  failed.RunEnded(failures, RunEnd::kCompleted);
  RunCaption retrying;  // the forum's total known, a page asked again
  retrying.RunStarted(ProgressAt(0, kPages, 0));
  RunProgress counted = ProgressAt(kPage, kPages, kNames);
  counted.forumPageCount = kPages;
  retrying.Retrying(counted, PageRetry{PageOutcome::Failed(PageFailure::kReset), 10, 10, 1000});
  RunCaption blocked;
  blocked.RunStarted(ProgressAt(0, kPages, 0));
  blocked.RunEnded(ProgressAt(kPage, kPages, kNames), RunEnd::kBlocked);

  const QImage blank = TitleBarShowing(*window, QStringLiteral(" "));
  // 300 letters W cannot fit, so the window manager cuts them short, and the columns they change
  // show how much room a title has.
  const auto [left, right] = ChangedColumns(blank, TitleBarShowing(*window, QString(300, u'W')));
  ASSERT_GE(left, 0) << "no title text seen in the title bar";
  const int space = right - left + 1;  // what a title cut short fills
  const QFontMetrics metrics(TitleFont());
  for (const QString& title :
       {running.Text(), stopped.Text(), failed.Text(), retrying.Text(), blocked.Text()}) {
    const auto [first, last] = ChangedColumns(blank, TitleBarShowing(*window, title));
    const int shown = last - first + 1;
    const int width = metrics.horizontalAdvance(title);
    EXPECT_LE(width, space - 4) << title.toStdString() << ": the title bar has " << space;
    // A title that was cut fills nearly all the room, so one that ends clearly before it was shown
    // whole.
    EXPECT_LT(shown, space - 2) << title.toStdString() << " was cut short";
    // The window manager's text renderer rounds differently: a few percent wider.
    EXPECT_NEAR(shown, width, width / 20 + 4)
        << title.toStdString() << ": not the whole title, or another font";
  }
  // Makes sure the running title really carried the long figures; a caption without them would fit
  // and prove nothing.
  EXPECT_TRUE(running.Text().contains(QStringLiteral("1234567/9999999")) &&
              running.Text().contains(QStringLiteral("24691340")) &&
              running.Text().contains(QStringLiteral("1234567=1234566")))
      << running.Text().toStdString();
}

}  // namespace
}  // namespace velkaro
