/*
 * Shows a modal dialog with a prompt and one edit line, and turns what was entered into an int. In
 * whole-number mode an event filter on the line drops unsuitable keystrokes. Pasted text gets past
 * that filter, so the parser accepts any string and always returns a value in int range.
 */
#include "app/input_box.h"

#include <QDialogButtonBox>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <climits>

namespace velkaro {
namespace {

// 252 x 92 dialog units of the 9-point "宋体" font (6 x 12 pixel base units).
constexpr QSize kDialogSize{252 * 6 / 4, 92 * 12 / 8};

// Characters below 32 pass, so Enter and Backspace still work, and so does a key without text,
// such as an arrow.
bool IsAllowedInWholeNumber(const QString& typed) {
  for (QChar c : typed) {
    if (c.unicode() >= 32 && c != u'-' && !(c >= u'0' && c <= u'9')) return false;
  }
  return true;
}

}  // namespace

// Skips leading blanks, takes one optional sign, then digits up to the first other character: "
// -12x" gives -12, while an empty text or "abc" gives 0.
int ParseWholeNumber(const QString& text) {
  int i = 0;
  while (i < text.size() && text[i].isSpace()) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  long long value = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    // Capping at INT_MAX + 1 keeps long input from overflowing, yet leaves room for INT_MIN, whose
    // magnitude is 2147483648.
    value = std::min(value * 10 + (text[i].unicode() - u'0'), static_cast<long long>(INT_MAX) + 1);
  }
  if (negative) value = -value;
  // A positive 2147483648 comes down to 2147483647 here.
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
  // With the initial text selected, typing replaces it.
  line_->selectAll();
  // Lets eventFilter see key presses before the line edit handles them.
  line_->installEventFilter(this);

  auto* buttons = new QDialogButtonBox(this);
  QPushButton* ok =
      buttons->addButton(QStringLiteral("确认输入(&O)"), QDialogButtonBox::AcceptRole);
  buttons->addButton(QStringLiteral("取消(&C)"), QDialogButtonBox::RejectRole);
  ok->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(promptFrame, 1);
  layout->addWidget(line_);
  layout->addWidget(buttons);
  line_->setFocus();
}

// Returning true swallows the key; everything else goes on to the base class.
bool InputBox::eventFilter(QObject* watched, QEvent* event) {
  if (watched == line_ && inputMode_ == kWholeNumberMode && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Shortcuts (paste among them) and control keys pass; other characters
    // only when they can be part of a whole number.
    if (!(key->modifiers() & Qt::ControlModifier) && !IsAllowedInWholeNumber(key->text()))
      return true;
  }
  return QDialog::eventFilter(watched, event);
}

bool InputBox::Ask(const QString& prompt, const QString& title, const QString& initialText,
                   int& value, int inputMode, QWidget* parent) {
  InputBox box(prompt, title, initialText, inputMode, parent);
  // Blocks in its own event loop; on a cancel `value` keeps what the caller put there.
  if (box.exec() != QDialog::Accepted) return false;
  value = ParseWholeNumber(box.Line()->text());
  return true;
}

}  // namespace velkaro
