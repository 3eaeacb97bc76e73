/*
 * Drives InputBox with simulated keys, clicks, pastes and input method events, and checks
 * ParseWholeNumber by itself. Tests that need an answer go through AskWith, which registers a
 * driving function and then calls the modal InputBox::Ask; each driver ends by accepting or
 * cancelling the dialog so that Ask can return. Tests of appearance, input method filtering and
 * button order show a box directly and inspect it without an answer.
 */
#include "gui/input_box.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <climits>

#include "support/modal.h"

namespace velkaro {
namespace {

struct ParseCase {
  std::string name;
  QString text;
  int expected;
};

void PrintTo(const ParseCase& c, std::ostream* out) {
  *out << c.name;
}

class ParseWholeNumberTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseWholeNumberTest, ReadsLikeOk) {
  EXPECT_EQ(ParseWholeNumber(GetParam().text), GetParam().expected);
}

// Reading skips leading blanks, takes one optional sign and stops at the first character that is
// not a digit. In "- 5" the blank after the sign already ends it, so the result is 0. Values
// outside int go to the nearest limit, while 2147483647 is the largest that fits as it is.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseWholeNumberTest,
    ::testing::Values(ParseCase{"Empty", "", 0}, ParseCase{"LeadingBlanks", "  12", 12},
                      ParseCase{"PlusSign", "+7", 7}, ParseCase{"Negative", "-2", -2},
                      ParseCase{"StopsAtFirstNonDigit", "3x4", 3}, ParseCase{"NoDigits", "abc", 0},
                      ParseCase{"SignWithoutDigits", "- 5", 0},
                      ParseCase{"TooLargeIsClamped", "99999999999", INT_MAX},
                      ParseCase{"TooSmallIsClamped", "-99999999999", INT_MIN},
                      ParseCase{"Largest", "2147483647", INT_MAX}),
    [](const auto& info) { return info.param.name; });

// Runs `drive` on the dialog once it is shown, then returns what Ask gave.
bool AskWith(int& value, const std::function<void(InputBox&)>& drive) {
  // The driver has to be registered first, because Ask blocks until the dialog is closed.
  testing::WhenModalShown([&](QWidget& dialog) {
    auto* box = dynamic_cast<InputBox*>(&dialog);
    // A failed ASSERT_NE returns from this lambda only, so AskWith itself carries on.
    ASSERT_NE(box, nullptr);
    drive(*box);
  });
  // `value` is written when the dialog is accepted and left alone when it is cancelled; the
  // returned bool tells the two apart.
  return InputBox::Ask("prompt", "title", "", value, InputBox::kWholeNumberMode);
}

// Finds a button by its exact text, including the & that marks the shortcut letter, and gives
// nullptr when none matches.
QPushButton* Button(InputBox& box, const QString& text) {
  for (auto* b : box.findChildren<QPushButton*>()) {
    if (b->text() == text) return b;
  }
  return nullptr;
}

TEST(InputBoxTest, ShowsPromptButtonsAndASelectedFocusedLine) {
  InputBox box("请输入你要搜索的总页数", "请输入你要搜索的总页数", "12",
               InputBox::kWholeNumberMode);
  box.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
  EXPECT_EQ(box.windowTitle(), QStringLiteral("请输入你要搜索的总页数"));
  // The default text is selected as a whole, so the first key typed replaces it.
  EXPECT_EQ(box.Line()->selectedText(), "12");
  EXPECT_EQ(QApplication::focusWidget(), box.Line());
  ASSERT_NE(Button(box, QStringLiteral("确认输入(&O)")), nullptr);
  ASSERT_NE(Button(box, QStringLiteral("取消(&C)")), nullptr);
  EXPECT_TRUE(Button(box, QStringLiteral("确认输入(&O)"))->isDefault());
}

TEST(InputBoxTest, TypedLettersAreDroppedPastedTextIsNot) {
  // Starts at a number the test never enters, so the final 3 must have come from Ask.
  int value = -1;
  EXPECT_TRUE(AskWith(value, [](InputBox& box) {
    // The filter judges single characters, not the number as a whole: the letters and the blank
    // are dropped, but a minus is accepted even after a digit, which leaves "1-2".
    QTest::keyClicks(box.Line(), "a1b-2 c");
    EXPECT_EQ(box.Line()->text(), "1-2");
    // One Backspace for each of the three characters kept, so the paste goes into an empty line.
    QTest::keyClick(box.Line(), Qt::Key_Backspace);
    QTest::keyClick(box.Line(), Qt::Key_Backspace);
    QTest::keyClick(box.Line(), Qt::Key_Backspace);
    // Pasted text is not filtered, so "3x" stays in the line and the parser stops at the x, giving
    // 3.
    QGuiApplication::clipboard()->setText("3x");
    QTest::keyClick(box.Line(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(box.Line()->text(), "3x");
    QTest::keyClick(box.Line(), Qt::Key_Return);
  }));
  EXPECT_EQ(value, 3);
}

struct CancelCase {
  std::string name;
  std::function<void(InputBox&)> cancel;
};

void PrintTo(const CancelCase& c, std::ostream* out) {
  *out << c.name;
}

class InputBoxCancelTest : public ::testing::TestWithParam<CancelCase> {};

TEST_P(InputBoxCancelTest, LeavesTheValueAsItWas) {
  int value = 42;
  EXPECT_FALSE(AskWith(value, [&](InputBox& box) {
    // Typing a 7 first makes the line differ from the caller's 42, so a cancel that still stored
    // the line would show.
    QTest::keyClicks(box.Line(), "7");
    GetParam().cancel(box);
  }));
  EXPECT_EQ(value, 42);
}

INSTANTIATE_TEST_SUITE_P(Ways, InputBoxCancelTest,
                         ::testing::Values(CancelCase{"CancelButton",
                                                      [](InputBox& b) {
                                                        QTest::mouseClick(
                                                            Button(b, QStringLiteral("取消(&C)")),
                                                            Qt::LeftButton);
                                                      }},
                                           CancelCase{"Escape",
                                                      [](InputBox& b) {
                                                        QTest::keyClick(b.Line(), Qt::Key_Escape);
                                                      }},
                                           CancelCase{"CloseBox",
                                                      [](InputBox& b) {
                                                        b.close();
                                                      }}),
                         [](const auto& info) { return info.param.name; });

struct CommitCase {
  std::string name;
  QString committed;
  QString kept;
};

void PrintTo(const CommitCase& c, std::ostream* out) {
  *out << c.name;
}

class InputMethodCommitTest : public ::testing::TestWithParam<CommitCase> {};

// Chinese users often type in full-width mode; what an input method commits
// counts as typed, character by character.
TEST_P(InputMethodCommitTest, IsFilteredLikeTypedKeys) {
  InputBox box("prompt", "title", "", InputBox::kWholeNumberMode);
  box.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
  // The event goes straight to the line, without key presses, and sendEvent returns after it is
  // handled, so the text can be checked at once.
  QInputMethodEvent commit;
  commit.setCommitString(GetParam().committed);
  QApplication::sendEvent(box.Line(), &commit);
  EXPECT_EQ(box.Line()->text().toStdString(), GetParam().kept.toStdString());
}

// Full-width digits are dropped, not converted to ASCII ones. From "页-1x2" only the minus, 1 and 2
// are kept, in their order, as "-12".
INSTANTIATE_TEST_SUITE_P(
    Commits, InputMethodCommitTest,
    ::testing::Values(CommitCase{"FullWidthDigit", QStringLiteral("３"), ""},
                      CommitCase{"LettersAndFullWidthDigits", QStringLiteral("ab１２"), ""},
                      CommitCase{"MixedKeepsTheAllowed", QStringLiteral("页-1x2"), "-12"},
                      CommitCase{"AllowedPassAsTheyAre", QStringLiteral("-34"), "-34"}),
    [](const auto& info) { return info.param.name; });

// A style that lays dialog buttons out as GNOME does: Cancel, then OK.
class GnomeButtonLayout : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returned) const override {
    // Only the button layout is answered here; every other hint comes from the underlying style.
    if (hint == QStyle::SH_DialogButtonLayout) return QDialogButtonBox::GnomeLayout;
    return QProxyStyle::styleHint(hint, option, widget, returned);
  }
};

TEST(InputBoxTest, OkComesBeforeCancelOnAGnomeStyleLayout) {
  // Declared before the box so that it outlives it: setStyle does not take ownership.
  GnomeButtonLayout gnome;
  InputBox box("prompt", "title", "", InputBox::kWholeNumberMode);
  box.setStyle(&gnome);
  // A style set on a widget does not reach its children, so each gets it separately, including
  // whichever one lays out the buttons.
  for (QWidget* child : box.findChildren<QWidget*>()) child->setStyle(&gnome);
  box.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
  QPushButton* ok = Button(box, QStringLiteral("确认输入(&O)"));
  QPushButton* cancel = Button(box, QStringLiteral("取消(&C)"));
  ASSERT_NE(ok, nullptr);
  ASSERT_NE(cancel, nullptr);
  // Both corners are mapped to the box's coordinates, so they compare even if the buttons sit in a
  // nested widget. A smaller x puts OK on the left, and equal y values mean one row.
  EXPECT_LT(ok->mapTo(&box, QPoint(0, 0)).x(), cancel->mapTo(&box, QPoint(0, 0)).x());
  EXPECT_EQ(ok->mapTo(&box, QPoint(0, 0)).y(), cancel->mapTo(&box, QPoint(0, 0)).y());
  // Returns the widgets to the application's style before the local one goes away.
  box.setStyle(nullptr);
  for (QWidget* child : box.findChildren<QWidget*>()) child->setStyle(nullptr);
}

TEST(InputBoxTest, OkWithAnEmptyLineGivesZero) {
  // Starts at 42 to tell an accepted empty line, which gives 0, from a cancel, which would leave
  // 42.
  int value = 42;
  EXPECT_TRUE(AskWith(value, [](InputBox& box) {
    QTest::mouseClick(Button(box, QStringLiteral("确认输入(&O)")), Qt::LeftButton);
  }));
  EXPECT_EQ(value, 0);
}

}  // namespace
}  // namespace velkaro
