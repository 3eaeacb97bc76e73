/*
 * Sends keys, mouse, clipboard and input method events to the output box of a real MainWindow and
 * checks its contents, selection, scrolling and painting. Line breaks are stored as "\r\n" and
 * edited as one unit, while the breaks made by wrapping exist only on screen and must never reach
 * the contents or the clipboard. Two parametrised suites run small scripts of actions through the
 * fixture's helpers, one for editing and one for undo. The later tests use MainWindow::AppendText,
 * which takes GBK bytes, and count paint events to show that text is stored at once but painted at
 * a limited pace.
 */
#include "gui/widgets/output_text_box.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>

#include "gui/main_window.h"
#include "text/qstring_gbk.h"

namespace velkaro {
namespace {

// The members are public because the scripts in EditCase and UndoCase are lambdas outside the
// class that get the fixture as an argument and call Type, Key and box on it.
class OutputTextBoxTest : public ::testing::Test {
 public:
  void SetUp() override {
    window = std::make_unique<MainWindow>(WindowSettings{"credit", "http://example.org", {}});
    window->show();
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // The window owns the box; this pointer is valid only as long as `window` is.
    box = window->findChild<OutputTextBox*>(QStringLiteral("编辑框2"));
    ASSERT_NE(box, nullptr);
    box->setFocus();
  }
  // Handles Latin-1 text only, since toLatin1() turns other characters into 0. Chinese text goes
  // in through Append, AppendText or an input method event instead.
  void Type(const QString& text) {
    for (QChar c : text) QTest::keyClick(box, c.toLatin1());
  }
  void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(box, key, modifiers);
  }
  // Names without line breaks, enough to wrap over several lines.
  void FillWrapped() {
    // Makes 10 entries of 7 characters and 50 of 8, 470 characters in all, each ending in two
    // spaces and none with a line break.
    for (int i = 0; i < 60; ++i) box->Append(QStringLiteral("name%1  ").arg(i));
  }

  std::unique_ptr<MainWindow> window;
  OutputTextBox* box = nullptr;
};

// One script of actions on an empty box, and the whole contents expected after it.
struct EditCase {
  std::string name;
  std::function<void(OutputTextBoxTest&)> actions;
  QString expected;
};

void PrintTo(const EditCase& c, std::ostream* out) {
  *out << c.name;
}

class OutputEditingTest : public OutputTextBoxTest,
                          public ::testing::WithParamInterface<EditCase> {};

TEST_P(OutputEditingTest, EditsLikeAnEditBox) {
  GetParam().actions(*this);
  EXPECT_EQ(box->Contents(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, OutputEditingTest,
                         ::testing::Values(EditCase{"TypeAnywhere",
                                                    [](auto& t) {
                                                      t.Type("abc");
                                                      // Two steps left move the caret from 3 to 1, so X
                                                      // lands between "a" and "b".
                                                      t.Key(Qt::Key_Left);
                                                      t.Key(Qt::Key_Left);
                                                      t.Type("X");
                                                    },
                                                    "aXbc"},
                                           EditCase{"EnterBreaksTheLine",
                                                    [](auto& t) {
                                                      t.Type("ab");
                                                      t.Key(Qt::Key_Return);
                                                      t.Type("c");
                                                    },
                                                    "ab\r\nc"},
                                           EditCase{"BackspaceTakesTheWholeBreak",
                                                    [](auto& t) {
                                                      t.Type("ab");
                                                      t.Key(Qt::Key_Return);
                                                      // The caret is just after "\r\n". Taking only one
                                                      // character would leave a lone "\r", and the result
                                                      // would not be "abc".
                                                      t.Key(Qt::Key_Backspace);
                                                      t.Type("c");
                                                    },
                                                    "abc"},
                                           EditCase{"DeleteTakesTheWholeBreak",
                                                    [](auto& t) {
                                                      t.Type("ab");
                                                      t.Key(Qt::Key_Return);
                                                      t.Type("c");
                                                      t.Key(Qt::Key_Home, Qt::ControlModifier);
                                                      // Ctrl+Home goes to the start of the text and End to
                                                      // position 2, just before the break, so that Delete
                                                      // meets the break from its front.
                                                      t.Key(Qt::Key_End);
                                                      t.Key(Qt::Key_Delete);
                                                    },
                                                    "abc"},
                                           EditCase{"ShiftArrowsSelectAndTypingReplaces",
                                                    [](auto& t) {
                                                      t.Type("abcd");
                                                      // The caret goes from 4 to 2 while the other end
                                                      // stays, which selects "cd"; the typed Z then
                                                      // replaces both characters.
                                                      t.Key(Qt::Key_Left, Qt::ShiftModifier);
                                                      t.Key(Qt::Key_Left, Qt::ShiftModifier);
                                                      t.Type("Z");
                                                    },
                                                    "abZ"},
                                           EditCase{"SelectAllThenType",
                                                    [](auto& t) {
                                                      t.Type("abc");
                                                      t.Key(Qt::Key_A, Qt::ControlModifier);
                                                      t.Type("q");
                                                    },
                                                    "q"},
                                           EditCase{"CutAndPaste",
                                                    [](auto& t) {
                                                      t.Type("abcd");
                                                      t.Key(Qt::Key_Left, Qt::ShiftModifier);
                                                      // Cuts the selected "d", which the paste at the
                                                      // start of the line brings back, giving "dabc".
                                                      t.Key(Qt::Key_X, Qt::ControlModifier);
                                                      t.Key(Qt::Key_Home);
                                                      t.Key(Qt::Key_V, Qt::ControlModifier);
                                                    },
                                                    "dabc"},
                                           EditCase{"UpAndDownKeepTheColumn",
                                                    [](auto& t) {
                                                      t.Type("abc");
                                                      t.Key(Qt::Key_Return);
                                                      t.Type("def");
                                                      // The caret is at column 3, after "def". Up must
                                                      // keep that column and land after "abc".
                                                      t.Key(Qt::Key_Up);
                                                      t.Type("X");
                                                    },
                                                    "abcX\r\ndef"},
                                           EditCase{"InputMethodCommits",
                                                    [](auto& t) {
                                                      t.Type("a");
                                                      // Text still being composed must not enter the
                                                      // contents: "tie" is missing from the expected
                                                      // result, and only the commit string is kept.
                                                      QInputMethodEvent preedit(
                                                          QStringLiteral("tie"), {});
                                                      QApplication::sendEvent(t.box, &preedit);
                                                      QInputMethodEvent commit;
                                                      commit.setCommitString(
                                                          QStringLiteral("贴吧"));
                                                      QApplication::sendEvent(t.box, &commit);
                                                      t.Type("b");
                                                    },
                                                    QStringLiteral("a贴吧b")},
                                           EditCase{"EmptyClipboardPasteKeepsTheSelection",
                                                    [](auto& t) {
                                                      t.Type("abcd");
                                                      t.box->Select(1, 3);
                                                      // With nothing to paste, Ctrl+V must not delete the
                                                      // selected "bc" as a paste of real text would.
                                                      QGuiApplication::clipboard()->clear();
                                                      t.Key(Qt::Key_V, Qt::ControlModifier);
                                                    },
                                                    "abcd"}),
                         [](const auto& info) { return info.param.name; });

// One edit made on "abcd", and the contents it must leave; the same contents must come back when
// the undo is itself undone.
struct UndoCase {
  std::string name;
  std::function<void(OutputTextBoxTest&)> edit;
  QString beforeUndo;
};

void PrintTo(const UndoCase& c, std::ostream* out) {
  *out << c.name;
}

class OutputUndoTest : public OutputTextBoxTest, public ::testing::WithParamInterface<UndoCase> {};

// Each edit starts from "ab" typed and "cd" appended, which leaves nothing
// to undo; Ctrl+Z takes back the edit whole, and a second Ctrl+Z makes it again.
TEST_P(OutputUndoTest, CtrlZTakesBackTheLastEditAndASecondOneRedoesIt) {
  Type("ab");
  box->Append(QStringLiteral("cd"));
  // Append forgets the typed "ab", so an undo cannot reach back past appended text; the Ctrl+Z
  // that follows must change nothing.
  EXPECT_FALSE(box->CanUndo());
  Key(Qt::Key_Z, Qt::ControlModifier);
  ASSERT_EQ(box->Contents().toStdString(), "abcd");
  GetParam().edit(*this);
  // ASSERT, because the undo checks below say nothing unless the edit did what the case claims.
  ASSERT_EQ(box->Contents(), GetParam().beforeUndo);
  Key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(box->Contents().toStdString(), "abcd");
  // Still true after an undo, since the undo counts as the last edit. Ctrl+Z therefore switches
  // between two states rather than walking back through a history.
  EXPECT_TRUE(box->CanUndo());
  Key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(box->Contents(), GetParam().beforeUndo);
}

INSTANTIATE_TEST_SUITE_P(Edits, OutputUndoTest,
                         ::testing::Values(UndoCase{"Typing",
                                                    [](auto& t) {
                                                      // Letters and Return typed in a row form one edit: a
                                                      // single Ctrl+Z goes from "abcdxy\r\nz" straight
                                                      // back to "abcd".
                                                      t.Type("xy");
                                                      t.Key(Qt::Key_Return);
                                                      t.Type("z");
                                                    },
                                                    "abcdxy\r\nz"},
                                           UndoCase{"Backspaces",
                                                    [](auto& t) {
                                                      // Two Backspaces are taken back together, which
                                                      // brings back "cd" and not just "c".
                                                      t.Key(Qt::Key_Backspace);
                                                      t.Key(Qt::Key_Backspace);
                                                    },
                                                    "ab"},
                                           UndoCase{"DeleteKeys",
                                                    [](auto& t) {
                                                      // Moves the caret to 0 first, so the two Deletes
                                                      // take "a" and "b" from the front and one undo must
                                                      // put both back there.
                                                      t.Key(Qt::Key_Home);
                                                      t.Key(Qt::Key_Delete);
                                                      t.Key(Qt::Key_Delete);
                                                    },
                                                    "cd"},
                                           UndoCase{"TypingOverASelection",
                                                    [](auto& t) {
                                                      // Selects "bc". Removing it and typing both letters
                                                      // count as one edit, so the undo must not stop at
                                                      // "ad" or "aXd".
                                                      t.box->Select(1, 3);
                                                      t.Type("XY");
                                                    },
                                                    "aXYd"},
                                           UndoCase{"Paste",
                                                    [](auto& t) {
                                                      QGuiApplication::clipboard()->setText(
                                                          QStringLiteral("P"));
                                                      // Selects "a", so the paste both removes and
                                                      // inserts; one undo has to reverse both.
                                                      t.box->Select(0, 1);
                                                      t.Key(Qt::Key_V, Qt::ControlModifier);
                                                    },
                                                    "Pbcd"},
                                           UndoCase{"Cut",
                                                    [](auto& t) {
                                                      // Cuts everything, so the undo has to refill an
                                                      // empty box.
                                                      t.box->Select(0, 4);
                                                      t.Key(Qt::Key_X, Qt::ControlModifier);
                                                    },
                                                    ""}),
                         [](const auto& info) { return info.param.name; });

TEST_F(OutputTextBoxTest, AppendLandsAtTheEndWithTheCaretAndTheViewThere) {
  Type("typed");
  // Selects backwards, with the caret before the other end, so the appends start with a caret in
  // the middle of the text and a selection that they must not overwrite.
  box->Select(3, 1);
  for (int i = 0; i < 400; ++i) window->AppendText("\xCC\xF9\xB0\xC9" + NumberToText(i) + "  ");
  EXPECT_TRUE(box->Contents().startsWith("typed贴吧0  贴吧1  "));
  EXPECT_EQ(box->CaretPosition(), box->Contents().size());
  EXPECT_EQ(box->SelectionStart(), box->SelectionEnd());
  // Guards the checks below: text that fitted in the view would pass them without any scrolling.
  EXPECT_GT(box->LineCount(), 20);
  EXPECT_EQ(box->LastVisibleLine(), box->LineCount() - 1);
  EXPECT_EQ(box->verticalScrollBar()->value(), box->verticalScrollBar()->maximum());
}

TEST_F(OutputTextBoxTest, ScrollBarIsAlwaysShown) {
  // The box is still empty here, so the bar is shown even with nothing to scroll.
  EXPECT_TRUE(box->verticalScrollBar()->isVisible());
  EXPECT_EQ(box->horizontalScrollBar()->isVisible(), false);
}

TEST_F(OutputTextBoxTest, LongChineseLinesWrapAtTheBoxWidth) {
  QString chinese;
  // 300 different ideographs in a row, with no space to break at, so the wrap has to fall between
  // characters.
  for (int i = 0; i < 300; ++i) chinese += QChar(0x4E00 + i);
  box->Append(chinese);
  EXPECT_GT(box->LineCount(), 5);
  // Wrapping must add nothing to the text itself.
  EXPECT_EQ(box->Contents(), chinese);
}

TEST_F(OutputTextBoxTest, CopyOfASelectionAcrossAWrapGivesTheTextAsItIs) {
  FillWrapped();
  ASSERT_GT(box->LineCount(), 3);
  // Starts and ends five characters inside the text, so neither end is at an edge: of 470
  // characters, 5 to 465 are selected and 460 copied.
  const int from = 5, to = static_cast<int>(box->Contents().size()) - 5;
  box->Select(from, to);
  Key(Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), box->Contents().mid(from, to - from));
  // A line feed here could only come from a wrap, as FillWrapped writes none.
  EXPECT_FALSE(QGuiApplication::clipboard()->text().contains(u'\n'));
}

TEST_F(OutputTextBoxTest, MouseDragSelectsAcrossLines) {
  FillWrapped();
  // The appends left the view at the end; the press has to hit the first line for the selection to
  // start at 0.
  box->verticalScrollBar()->setValue(0);
  QWidget* viewport = box->viewport();
  QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(3, 5));
  // A move event has no button of its own and lists the held ones separately. Without LeftButton
  // among those it would be a hover and not a drag.
  QMouseEvent move(QEvent::MouseMove, QPointF(60, 40), viewport->mapToGlobal(QPointF(60, 40)),
                   Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  // Sent to the viewport because a scroll area gets its mouse events through that child.
  QApplication::sendEvent(viewport, &move);
  QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(60, 40));
  EXPECT_EQ(box->SelectionStart(), 0);
  // The drag ends on a lower line, so the selection has to cover more than the few characters left
  // of x = 60 on the first one.
  EXPECT_GT(box->SelectionEnd(), 10);
  EXPECT_EQ(box->SelectedText(), box->Contents().left(box->SelectionEnd()));
}

// Renders the widget into an image and counts exact matches of the colour, each comparison adding
// 0 or 1. Pixels blended at the edges of letters do not match, so tests compare with a loose bound
// or with zero.
int CountPixels(QWidget* widget, QColor colour) {
  const QImage image = widget->grab().toImage();
  int count = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) count += image.pixelColor(x, y) == colour;
  }
  return count;
}

TEST_F(OutputTextBoxTest, SelectionIsHiddenWithoutTheFocus) {
  Type("selected text");
  box->Select(0, 8);
  // Takes the Active group by name, as the highlight of an inactive window may have another
  // colour.
  const QColor highlight = box->palette().color(QPalette::Active, QPalette::Highlight);
  EXPECT_GT(CountPixels(box->viewport(), highlight), 50);
  // Moves the focus to the forum box in the same window, so the window stays active and only the
  // box's focus changes.
  window->findChild<QLineEdit*>(QStringLiteral("编辑框1"))->setFocus();
  EXPECT_EQ(CountPixels(box->viewport(), highlight), 0);
  // Only the drawing goes away; the selection itself must still be there.
  EXPECT_EQ(box->SelectedText(), "selected");
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
 public:
  // Watches without owning the widget. Qt drops a destroyed filter object from the widgets it
  // watches, so a counter can be a local variable.
  explicit PaintCounter(QWidget* watched) { watched->installEventFilter(this); }
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    // False passes the event on; returning true would swallow it, and the widget would never be
    // painted.
    return false;
  }
};

// Appends with the events let in after each one, as a run does between pages.
void AppendPumped(MainWindow& window, int count) {
  // Handling events after each append gives the box a chance to paint 200 times for 200 appends,
  // which is what the paint tests need in order to mean anything.
  for (int i = 0; i < count; ++i) {
    window.AppendText("name" + NumberToText(i) + "  ");
    QCoreApplication::processEvents();
  }
}

TEST_F(OutputTextBoxTest, AppendsArePaintedAtTheDisplaysPaceNotOneByOne) {
  QTest::qWait(50);  // the first paints of a new window are done
  PaintCounter viewport(box->viewport());
  // Counted apart from the viewport, as the bar is a widget of its own and its range changes while
  // the text grows.
  PaintCounter scrollBar(box->verticalScrollBar());
  QElapsedTimer clock;
  clock.start();
  AppendPumped(*window, 200);
  // At most one paint per 16 ms frame of the time taken, and one more at the end.
  const int frames = static_cast<int>(clock.elapsed() / 16) + 1;
  EXPECT_TRUE(box->Contents().endsWith("name199  ")) << "the text is in the box at once";
  // The bound follows the time really taken, so a slow machine does not fail: 80 ms give 80 / 16 +
  // 1 = 6 frames and at most 7 paints.
  EXPECT_LE(viewport.paints, frames + 1);
  EXPECT_LE(scrollBar.paints, frames + 1);
  // The last append is still painted, within a frame or two.
  QTest::qWait(100);
  // The upper bounds alone would be met by a box that never paints, so this asks for at least one.
  EXPECT_GE(viewport.paints, 1);
  const QColor text = box->palette().color(QPalette::Text);
  EXPECT_GT(CountPixels(box->viewport(), text), 0);
}

TEST_F(OutputTextBoxTest, AHiddenWindowPaintsNothingAndShowsEverythingWhenShownAgain) {
  window->hide();
  PaintCounter viewport(box->viewport());
  AppendPumped(*window, 50);
  // Gives a delayed paint time to arrive, since a count taken at once could miss it.
  QTest::qWait(60);
  EXPECT_EQ(viewport.paints, 0);
  EXPECT_TRUE(box->Contents().endsWith("name49  "));
  window->show();
  // Waits for a paint, up to two seconds, because showing a window returns before its contents are
  // drawn.
  EXPECT_TRUE(QTest::qWaitFor([&] { return viewport.paints > 0; }, 2000));
  // The view must have followed the appends made while the window was hidden.
  EXPECT_EQ(box->LastVisibleLine(), box->LineCount() - 1);
}

// With lineBreaks set, "\r\n" goes between each name and its two trailing spaces.
struct ByteExactCase {
  std::string name;
  bool lineBreaks;
};

void PrintTo(const ByteExactCase& c, std::ostream* out) {
  *out << c.name;
}

class ByteExactTest : public OutputTextBoxTest,
                      public ::testing::WithParamInterface<ByteExactCase> {};

TEST_P(ByteExactTest, TenThousandGbkNamesComeBackByteForByte) {
  Text expected;
  for (int i = 0; i < 10'000; ++i) {
    // Odd entries start with two-byte GBK characters and even ones with ASCII, so both kinds
    // follow each other all through the text.
    Text name = (i % 2 ? "\xD3\xC3\xBB\xA7" : "user_") + NumberToText(i);
    if (GetParam().lineBreaks) name += "\r\n";
    name += "  ";
    window->AppendText(name);
    expected += name;
    // Lets delayed work run now and then while the text grows, 500 times in all; doing so after
    // every name would only slow the test.
    if (i % 20 == 0) QCoreApplication::processEvents();
  }
  // Converts the contents back to GBK before comparing, so a loss in either direction or a changed
  // line break would show.
  EXPECT_EQ(QStringToGbk(box->Contents()), expected);
}

INSTANTIATE_TEST_SUITE_P(Modes, ByteExactTest,
                         ::testing::Values(ByteExactCase{"WithoutLineBreaks", false},
                                           ByteExactCase{"WithLineBreaks", true}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace velkaro
