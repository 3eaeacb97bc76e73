/*
 * Drives a shown MainWindow with simulated keys, mouse and focus changes, and checks its layout,
 * tab order, link colours and the text that goes in and comes out. The fixture builds a new window
 * for each test and gives it a link opener that records addresses in `opened` and answers with
 * `openSucceeds`, so a test decides whether an open works. Controls are looked up by their Qt
 * object names, which makes those names part of what the tests hold fixed. Focus and key checks
 * need the window to be active, so SetUp waits for that before the body runs.
 */
#include "gui/main_window.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QEnterEvent>
#include <QLineEdit>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <cstring>

#include "gui/widgets/hyperlink_label.h"
#include "gui/widgets/output_text_box.h"
#include "gui/widgets/painted_label.h"

namespace velkaro {
namespace {

const QString kSite = QStringLiteral("https://example.org/velkaro");
const QString kCredit = QStringLiteral("作者：测试");

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The opener reads openSucceeds when it is called, not here, so a test can still change the
    // answer after SetUp.
    window = std::make_unique<MainWindow>(WindowSettings{kCredit, kSite, [this](const QString& a) {
                                                           opened << a;
                                                           return openSucceeds;
                                                         }});
    window->show();
    QApplication::setActiveWindow(window.get());
    // ASSERT rather than EXPECT: when SetUp fails fatally gtest skips the test body, which could
    // not move the focus in an inactive window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  }

  // Finds a child by type and object name. A miss is recorded as a failure but null is still
  // returned, since gtest's ASSERT macros work only in functions returning void; a caller that
  // must not go on checks the pointer itself.
  template <typename T>
  T* Control(const char* name) {
    T* control = window->findChild<T*>(QString::fromUtf8(name));
    EXPECT_NE(control, nullptr) << name;
    return control;
  }
  // Gives an empty string when nothing has the focus, so that a comparison fails with a readable
  // message instead of dereferencing null.
  QString FocusName() const {
    return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString();
  }

  std::unique_ptr<MainWindow> window;
  QStringList opened;
  bool openSucceeds = true;
};

// A test name from a control's name: gtest takes only ASCII letters, digits
// and "_", so "编辑框1" becomes "EditBox1".
std::string ControlTestName(const std::string& controlName) {
  static const std::pair<const char*, const char*> kKinds[] = {{"编辑框", "EditBox"},
                                                               {"按钮", "Button"},
                                                               {"标签", "Label"},
                                                               {"选择框", "CheckBox"},
                                                               {"超级链接框", "Hyperlink"}};
  for (const auto& [kind, ascii] : kKinds) {
    // Both calls count UTF-8 bytes, not characters: the kind in "按钮1" is six bytes long, so
    // substr(6) leaves "1" and the result is "Button1".
    if (controlName.starts_with(kind)) return ascii + controlName.substr(std::strlen(kind));
  }
  // Two controls of an unknown kind in one suite would clash here, as gtest wants parameter names
  // to be unique.
  return "Unknown";
}

struct ControlCase {
  const char* name;
  QRect geometry;
  const char* text;  // empty: no text of its own to check
  bool takesFocus;
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of ControlCase;
// without it a failure would show the struct's raw bytes.
void PrintTo(const ControlCase& c, std::ostream* out) {
  *out << c.name;
}

class ControlLayoutTest : public MainWindowTest,
                          public ::testing::WithParamInterface<ControlCase> {};

// Tries the kinds of control in turn, as they share no accessor for their text; push buttons and
// check boxes both come under QAbstractButton. A widget of another kind gives a null QString.
QString TextOf(QWidget* w) {
  if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
  if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
  if (auto* o = dynamic_cast<OutputTextBox*>(w)) return o->Contents();
  if (auto* l = dynamic_cast<PaintedLabel*>(w)) return l->Text();
  return {};
}

TEST_P(ControlLayoutTest, HasItsPlaceTextAndFocusPolicy) {
  const ControlCase& c = GetParam();
  QWidget* control = Control<QWidget>(c.name);
  ASSERT_NE(control, nullptr);
  EXPECT_EQ(control->geometry(), c.geometry);
  if (*c.text != '\0') {
    EXPECT_EQ(TextOf(control), QString::fromUtf8(c.text));
  }
  EXPECT_EQ(control->focusPolicy() != Qt::NoFocus, c.takesFocus);
  EXPECT_TRUE(control->isVisible());
  EXPECT_TRUE(control->isEnabled());
}

// Geometry is relative to the parent widget. The text of 标签2 is kCredit, so its row also shows
// that the credit from WindowSettings reaches the label.
INSTANTIATE_TEST_SUITE_P(
    Controls, ControlLayoutTest,
    ::testing::Values(ControlCase{"编辑框1", {112, 15, 208, 40}, "", true},
                      ControlCase{"按钮1", {352, 16, 80, 40}, "提取", true},
                      ControlCase{"标签1", {32, 16, 48, 32}, "贴吧名", false},
                      ControlCase{"编辑框2", {24, 104, 440, 328}, "", true},
                      ControlCase{"选择框1", {40, 72, 88, 24}, "自动换行", true},
                      ControlCase{"选择框2", {144, 72, 104, 24}, "前面加@", true},
                      ControlCase{"标签2", {24, 435, 232, 24}, "作者：测试", false},
                      ControlCase{"超级链接框1", {312, 440, 144, 16}, "", false}),
    [](const auto& info) { return ControlTestName(info.param.name); });

TEST_F(MainWindowTest, IsFixedSizeCentredAndCannotBeMaximised) {
  EXPECT_EQ(window->windowTitle(), QStringLiteral("VelkaroV2.0"));
  EXPECT_EQ(window->frameGeometry().size(), QSize(503, 491));
  // Equal minimum and maximum sizes are what keeps a Qt window from being resized.
  EXPECT_EQ(window->minimumSize(), window->maximumSize());
  QRect screen = QGuiApplication::primaryScreen()->geometry();
  // Centred on the whole screen, not on the area left free by panels, and with integer division:
  // 1920 x 1080 gives (708, 294).
  EXPECT_EQ(window->frameGeometry().topLeft(),
            QPoint((screen.width() - 503) / 2, (screen.height() - 491) / 2));
  EXPECT_FALSE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(window->windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(window->windowIcon().isNull());
  EXPECT_EQ(QImage(QStringLiteral(":/velkaro/icon.png")).size(), QSize(128, 128));
  EXPECT_FALSE(Control<QCheckBox>("选择框1")->isChecked());
  EXPECT_FALSE(Control<QCheckBox>("选择框2")->isChecked());
}

TEST_F(MainWindowTest, TabAndShiftTabCycleThroughTheFocusableControls) {
  const QStringList cycle = {"编辑框1", "按钮1", "编辑框2", "选择框1", "选择框2"};
  Control<QWidget>("编辑框1")->setFocus();
  // Runs up to and including size(): at i = 5 the index wraps to 0, which checks the step from the
  // last control back to the first. The key goes to whichever widget has the focus by then.
  for (int i = 1; i <= cycle.size(); ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(FocusName(), cycle[i % cycle.size()]);
  }
  // Starts from 编辑框1, where the loop above ended, so the first step back must wrap to 选择框2. Qt
  // reports Shift+Tab as Key_Backtab.
  for (int i = cycle.size() - 1; i >= 0; --i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(FocusName(), cycle[i]);
  }
}

class EscapeTest : public MainWindowTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(EscapeTest, EscClosesTheWindowFromAnyControl) {
  QWidget* control = Control<QWidget>(GetParam());
  control->setFocus();
  // Needed because keyClick delivers to the widget it is given, focused or not.
  ASSERT_EQ(FocusName(), QString::fromUtf8(GetParam()));
  // Closing must leave the window object alive: the next lines still query it, and the fixture
  // deletes it later.
  QTest::keyClick(control, Qt::Key_Escape);
  EXPECT_FALSE(window->isVisible());
  EXPECT_TRUE(window->ShouldStop()) << "a run in progress stops once the window is closed";
}

INSTANTIATE_TEST_SUITE_P(Controls, EscapeTest,
                         ::testing::Values("编辑框1", "按钮1", "编辑框2", "选择框1", "选择框2"),
                         [](const auto& info) { return ControlTestName(info.param); });

TEST_F(MainWindowTest, EnterDoesNothingInTheForumBoxAndBreaksTheLineInTheOutputBox) {
  int clicks = 0;
  window->SetExtractHandler([&] { ++clicks; });
  auto* forum = Control<QLineEdit>("编辑框1");
  forum->setFocus();
  QTest::keyClicks(forum, "ab");
  QTest::keyClick(forum, Qt::Key_Return);
  EXPECT_EQ(forum->text(), "ab");
  EXPECT_EQ(FocusName(), "编辑框1");
  // Return in the forum box must not press the extract button as a dialog's default button would.
  EXPECT_EQ(clicks, 0);

  QWidget* output = Control<QWidget>("编辑框2");
  output->setFocus();
  QTest::keyClicks(output, "x");
  QTest::keyClick(output, Qt::Key_Return);
  QTest::keyClicks(output, "y");
  EXPECT_EQ(window->OutputText(), "x\r\ny");
}

TEST_F(MainWindowTest, ForumNameComesBackAsGbk) {
  Control<QLineEdit>("编辑框1")->setText(QStringLiteral("贴吧a"));
  // The literal is split because a hex escape takes in every hex digit that follows: "\xC9a" would
  // be read as one escape.
  EXPECT_EQ(window->ForumName(),
            "\xCC\xF9\xB0\xC9"
            "a");
  Control<QCheckBox>("选择框2")->setChecked(true);
  EXPECT_FALSE(window->IsOptionOn(NameOption::kLineBreak));
  EXPECT_TRUE(window->IsOptionOn(NameOption::kAtSign));
}

TEST_F(MainWindowTest, AppendGoesAfterTypedTextWhateverTheCaretAndSelection) {
  auto* output = Control<OutputTextBox>("编辑框2");
  output->setFocus();
  QTest::keyClicks(output, "typed");
  output->Select(1, 3);  // "yp" selected
  window->AppendText(
      "\xCC\xF9"
      "  ");
  window->AppendText("@b  ");
  // The two GBK bytes come back as one character, so the text is 5 + 1 + 2 + 2 + 2 = 12 characters
  // long and the caret must be at 12.
  EXPECT_EQ(window->OutputText(), QStringLiteral("typed贴  @b  "));
  EXPECT_EQ(output->CaretPosition(), window->OutputText().size());
  EXPECT_EQ(output->SelectionStart(), output->SelectionEnd());
}

TEST_F(MainWindowTest, ExtractButtonRunsTheHandler) {
  int clicks = 0;
  window->SetExtractHandler([&] { ++clicks; });
  QTest::mouseClick(Control<QWidget>("按钮1"), Qt::LeftButton);
  EXPECT_EQ(clicks, 1);
}

// Sends the event straight to the widget, so hovering does not depend on where the real pointer
// is.
void Enter(QWidget* w) {
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)));
  QApplication::sendEvent(w, &enter);
}
void Leave(QWidget* w) {
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(w, &leave);
}

TEST_F(MainWindowTest, LinkColoursFollowHoverAndASuccessfulOpen) {
  auto* link = Control<HyperlinkLabel>("超级链接框1");
  EXPECT_EQ(link->CurrentColor(), HyperlinkLabel::kNormalColor);
  EXPECT_EQ(link->cursor().shape(), Qt::BitmapCursor);
  EXPECT_EQ(link->cursor().hotSpot(), QPoint(6, 1));
  Enter(link);
  EXPECT_EQ(link->CurrentColor(), HyperlinkLabel::kHoverColor);
  QTest::mousePress(link, Qt::LeftButton);
  EXPECT_EQ(opened, QStringList{kSite});
  // The link has been opened, but the hover colour wins while the pointer is inside; the visited
  // colour shows only after Leave.
  EXPECT_EQ(link->CurrentColor(), HyperlinkLabel::kHoverColor);
  Leave(link);
  EXPECT_EQ(link->CurrentColor(), HyperlinkLabel::kVisitedColor);
  // Only the left button opens the link, so the count stays at 1.
  QTest::mousePress(link, Qt::RightButton);
  EXPECT_EQ(opened.size(), 1);
}

TEST_F(MainWindowTest, FailedOpenLeavesTheLinkUnvisited) {
  openSucceeds = false;
  auto* link = Control<HyperlinkLabel>("超级链接框1");
  QTest::mousePress(link, Qt::LeftButton);
  EXPECT_EQ(opened.size(), 1);
  EXPECT_FALSE(link->IsVisited());
  EXPECT_EQ(link->CurrentColor(), HyperlinkLabel::kNormalColor);
}

}  // namespace
}  // namespace velkaro
