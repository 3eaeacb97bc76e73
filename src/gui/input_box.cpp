/*
 * Shows a prompt with one line of input and, through Ask, turns the accepted line into an int. In
 * whole-number mode characters are held back on two ways in: eventFilter drops key presses, and
 * FilterCommittedText cleans what an input method commits. Pasted text gets past both, and neither
 * looks at the order of characters, so ParseWholeNumber has to give a value for whatever string it
 * gets.
 */
#include "gui/input_box.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QInputMethodEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>

#include "gui/window_placement.h"

namespace velkaro {
namespace {

// 252 x 92 dialog units of the 9-point "宋体" font (6 x 12 pixel base units).
constexpr QSize kDialogSize{252 * 6 / 4, 92 * 12 / 8};

// Codes below 32 are let through because keys such as Backspace and Enter carry them as their
// text; without them the line could not be edited or confirmed.
bool IsAllowedInWholeNumber(QChar c) {
  return c.unicode() < 32 || c == u'-' || (c >= u'0' && c <= u'9');
}

// True for empty text, which lets keys without a character, such as the arrows, reach the line.
bool IsAllowedInWholeNumber(const QString& typed) {
  return std::all_of(typed.begin(), typed.end(), [](QChar c) { return IsAllowedInWholeNumber(c); });
}

QString WithoutDisallowed(const QString& typed) {
  QString kept;
  for (QChar c : typed) {
    if (IsAllowedInWholeNumber(c)) kept += c;
  }
  return kept;
}

}  // namespace

// Reads from the left and stops at the first character that does not fit: " -12x" gives -12, while
// "--5" gives 0 because one sign at most is taken.
int ParseWholeNumber(const QString& text) {
  int i = 0;
  while (i < text.size() && text[i].isSpace()) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  long long value = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    // Capped at one above INT_MAX after each digit, so a long run of digits cannot overflow. The
    // extra one lets "-2147483648" come out exactly; "9999999999" stops at 2147483648 and is
    // clamped to 2147483647 below.
    value = std::min(value * 10 + (text[i].unicode() - u'0'), static_cast<long long>(INT_MAX) + 1);
  }
  if (negative) value = -value;
  return static_cast<int>(
      std::clamp(value, static_cast<long long>(INT_MIN), static_cast<long long>(INT_MAX)));
}

InputBox::InputBox(const QString& prompt, const QString& title, const QString& initialText,
                   int inputMode, QWidget* parent)
    : QDialog(parent), inputMode_(inputMode) {
  if (!title.isEmpty()) setWindowTitle(title);
  setFont(QFont(QStringLiteral("SimSun"), 9));
  setFixedSize(kDialogSize);

  auto* promptFrame = new QLabel(prompt, this);
  promptFrame->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  promptFrame->setWordWrap(true);
  promptFrame->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  line_ = new QLineEdit(initialText, this);
  line_->setFrame(true);
  line_->selectAll();
  // Keys go to the focused line before the dialog, so the filter has to sit on the line itself.
  line_->installEventFilter(this);

  // OK before Cancel on every desktop: a button box would follow the
  // platform's order, which puts Cancel first on GNOME-style layouts.
  auto* ok = new QPushButton(QStringLiteral("确认输入(&O)"), this);
  auto* cancel = new QPushButton(QStringLiteral("取消(&C)"), this);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(promptFrame, 1);
  layout->addWidget(line_);
  layout->addLayout(buttons);
  line_->setFocus();

  CentreOnScreen();
  new FrameWatcher(this, [this] { CentreOnScreen(); });
}

void InputBox::CentreOnScreen() {
  // Without a parent the primary screen is used.
  const QScreen* screen = parentWidget() != nullptr ? parentWidget()->screen() : nullptr;
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  move(CentredTopLeft(frameGeometry().size(), screen->availableGeometry()));
}

bool InputBox::eventFilter(QObject* watched, QEvent* event) {
  if (watched == line_ && inputMode_ == kWholeNumberMode && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Shortcuts (paste among them) and control keys pass; other characters
    // only when they can be part of a whole number.
    if (!(key->modifiers() & Qt::ControlModifier) && !IsAllowedInWholeNumber(key->text()))
      return true;
  }
  if (watched == line_ && inputMode_ == kWholeNumberMode && event->type() == QEvent::InputMethod) {
    return FilterCommittedText(*static_cast<QInputMethodEvent*>(event));
  }
  return QDialog::eventFilter(watched, event);
}

// Swaps the commit for a cleaned one: "a1b-2" reaches the line as "1-2".
bool InputBox::FilterCommittedText(const QInputMethodEvent& event) {
  const QString kept = WithoutDisallowed(event.commitString());
  if (kept == event.commitString()) return false;
  // Text committed by an input method counts as typed: each character is
  // taken or dropped as its key would be. The preedit text is left alone.
  QInputMethodEvent filtered(event.preeditString(), event.attributes());
  filtered.setCommitString(kept, event.replacementStart(), event.replacementLength());
  // The new event passes through eventFilter again, but nothing is left to take out, so that call
  // returns false and the line handles it. Returning true then keeps the first event from the
  // line.
  QCoreApplication::sendEvent(line_, &filtered);
  return true;
}

bool InputBox::Ask(const QString& prompt, const QString& title, const QString& initialText,
                   int& value, int inputMode, QWidget* parent) {
  InputBox box(prompt, title, initialText, inputMode, parent);
  // Runs the dialog modally; `value` is written just after an accept, so a cancel cannot disturb
  // the caller's number.
  if (box.exec() != QDialog::Accepted) return false;
  value = ParseWholeNumber(box.Line()->text());
  return true;
}

}  // namespace velkaro
