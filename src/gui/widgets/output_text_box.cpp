/*
 * Turns keys, mouse and input methods into edits of one string with a caret and an anchor, and
 * paints the lines in view. Changes to the string go through Replace, which brings the wrapped
 * lines and then the scroll range up to date. The person's edits reach it through
 * ReplaceSelection, which records them for undo, while Append calls it directly. The scroll bar
 * counts lines, not pixels: its value is the first line shown, and its range must be set before
 * the caret is scrolled into view.
 */
#include "gui/widgets/output_text_box.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <functional>

namespace velkaro {
namespace {

// Pixels kept free at the left, right and top; heights therefore subtract it once, widths twice.
constexpr int kMargin = 2;
// The least time between two paints of appended text: one frame at 60 Hz.
constexpr int kFrameMs = 16;
const QString kLineBreak = QStringLiteral("\r\n");

// False for empty text, which keys such as Shift send, and for control characters such as Tab
// (0x09), so keyPressEvent passes those keys on.
bool IsPrintable(const QString& text) {
  if (text.isEmpty()) return false;
  for (QChar c : text) {
    if (c.unicode() < 0x20 || c.unicode() == 0x7F) return false;
  }
  return true;
}

// A scroll bar whose repaints can be handed to the box's frame timer: the
// range and value still change at once.
class PacedScrollBar : public QScrollBar {
 public:
  PacedScrollBar(const bool& pacing, std::function<void()> requestFrame)
      : QScrollBar(Qt::Vertical), pacing_(pacing), requestFrame_(std::move(requestFrame)) {}

 protected:
  // The base class would schedule a repaint of the bar here. While pacing that is left out, and
  // PaintFrame makes up for it.
  void sliderChange(SliderChange change) override {
    if (pacing_) {
      requestFrame_();
    } else {
      QScrollBar::sliderChange(change);
    }
  }

 private:
  const bool& pacing_;
  std::function<void()> requestFrame_;
};

}  // namespace

// The advance table has 65536 entries, so any UTF-16 unit can index it without a check. The wrap
// width of 1 only serves until the Reset at the end of the body.
OutputTextBox::OutputTextBox(QWidget* parent)
    : QAbstractScrollArea(parent),
      advances_(std::size_t{1} << 16, kUnknownAdvance),
      lines_([this](QChar c) { return Advance(c); }, 1) {
  setVerticalScrollBar(new PacedScrollBar(pacing_, [this] { RepaintViewport(); }));
  // Single shot: the first change starts the timer and later ones within the interval share its
  // paint.
  frameTimer_.setSingleShot(true);
  frameTimer_.setInterval(kFrameMs);
  connect(&frameTimer_, &QTimer::timeout, this, [this] { PaintFrame(); });
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_InputMethodEnabled);
  viewport()->setCursor(Qt::IBeamCursor);
  viewport()->setBackgroundRole(QPalette::Base);
  viewport()->setAutoFillBackground(true);
  verticalScrollBar()->setSingleStep(1);
  lines_.Reset(text_, TextWidth());
}

// Line break characters take no width, so they neither cause a wrap nor shift an x position.
int OutputTextBox::Advance(QChar c) const {
  if (c == u'\r' || c == u'\n') return 0;
  int& advance = advances_[c.unicode()];
  if (advance == kUnknownAdvance) advance = fontMetrics().horizontalAdvance(c);
  return advance;
}

// At least 1, because other methods divide by it.
int OutputTextBox::LineHeight() const {
  return std::max(fontMetrics().lineSpacing(), 1);
}

int OutputTextBox::TextWidth() const {
  return std::max(viewport()->width() - 2 * kMargin, 1);
}

// Rounds down: a height of 102 with lines of 20 gives (102 - 2) / 20 = 5.
int OutputTextBox::FullyVisibleLines() const {
  return std::max((viewport()->height() - kMargin) / LineHeight(), 1);
}

int OutputTextBox::FirstVisibleLine() const {
  return verticalScrollBar()->value();
}

// Rounds up, so a line cut off at the bottom is painted too: a height of 112 with lines of 20
// gives 129 / 20 = 6 lines. The result stops at the last line of the text.
int OutputTextBox::LastVisibleLine() const {
  const int shown = (viewport()->height() - kMargin + LineHeight() - 1) / LineHeight();
  return std::min(FirstVisibleLine() + std::max(shown, 1) - 1, LineCount() - 1);
}

int OutputTextBox::XOf(int line, int pos) const {
  int x = kMargin;
  for (int i = lines_.LineStart(line); i < pos; ++i) x += Advance(text_[i]);
  return x;
}

// Finds the line by height, then walks its advances. A point in the left half of a character gives
// the position before it, else the one after: a character 10 wide at x = 2 splits at 7. Points
// outside the text are clamped to the nearest line.
int OutputTextBox::PositionAt(QPoint point) const {
  const int line =
      std::clamp(FirstVisibleLine() + (point.y() - kMargin) / LineHeight(), 0, LineCount() - 1);
  const int end = lines_.VisibleEnd(text_, line);
  int x = kMargin;
  for (int i = lines_.LineStart(line); i < end; ++i) {
    const int w = Advance(text_[i]);
    if (point.x() < x + w / 2) return i;
    x += w;
  }
  return end;
}

QString OutputTextBox::SelectedText() const {
  return text_.mid(SelectionStart(), SelectionEnd() - SelectionStart());
}

// The anchor is set first because MoveCaret compares the caret with it. Positions past either end
// are clamped, so callers may pass caret_ + 1 at the end of the text.
void OutputTextBox::Select(int anchor, int caret) {
  anchor_ = std::clamp(anchor, 0, static_cast<int>(text_.size()));
  MoveCaret(caret, true);
}

void OutputTextBox::Append(const QString& text) {
  if (!text.isEmpty()) undo_.Clear();
  // Covers the scrolling below as well, since both the text change and the move of the scroll bar
  // ask for repaints.
  pacing_ = true;
  Replace(static_cast<int>(text_.size()), 0, text);
  // Set directly, not through MoveCaret, which updates the viewport at once and would bypass the
  // frame timer.
  caret_ = anchor_ = static_cast<int>(text_.size());
  ScrollToCaret();
  pacing_ = false;
}

// The string changes first because Update scans the new text, and the range comes after it because
// it needs the new line count. The caret and anchor are left alone, so the caller must set them
// afterwards.
void OutputTextBox::Replace(int at, int removed, const QString& text) {
  if (at == text_.size() && removed == 0) {
    text_.append(text);  // grows geometrically, where replace copies the whole text
  } else {
    text_.replace(at, removed, text);
  }
  lines_.Update(text_, at, removed, static_cast<int>(text.size()));
  UpdateScrollRange();
  RepaintViewport();
}

void OutputTextBox::RepaintViewport() {
  if (!pacing_) {
    viewport()->update();
    return;
  }
  // A hidden box paints nothing; showing it paints it whole.
  if (isVisible() && !frameTimer_.isActive()) frameTimer_.start();
}

void OutputTextBox::PaintFrame() {
  viewport()->update();
  // The bar needs its own update, as its repaints were held back in sliderChange.
  verticalScrollBar()->update();
}

// The start, the length and the removed text are read before Replace, which changes what they are
// taken from. With 3 to 7 selected, inserting two units leaves the caret at 5; an empty `text`
// just deletes.
void OutputTextBox::ReplaceSelection(const QString& text) {
  const int start = SelectionStart();
  const int removed = SelectionEnd() - start;
  undo_.Removed(start, text_.mid(start, removed));
  undo_.Inserted(start, static_cast<int>(text.size()));
  Replace(start, removed, text);
  caret_ = anchor_ = start + static_cast<int>(text.size());
  ScrollToCaret();
}

void OutputTextBox::MoveCaret(int pos, bool keepAnchor) {
  caret_ = std::clamp(pos, 0, static_cast<int>(text_.size()));
  // Never between the two halves of a "\r\n" break.
  if (caret_ > 0 && caret_ < text_.size() && text_[caret_ - 1] == u'\r' && text_[caret_] == u'\n') {
    // Moves away from the anchor, so a selection takes in the break whole: with the break at 4 and
    // 5, a caret at 5 goes to 6 for an anchor at 2, and to 4 for an anchor at 9.
    caret_ += caret_ > anchor_ ? 1 : -1;
  }
  if (!keepAnchor) anchor_ = caret_;
  ScrollToCaret();
  viewport()->update();
}

void OutputTextBox::UpdateScrollRange() {
  const int shown = FullyVisibleLines();
  verticalScrollBar()->setPageStep(shown);
  // The highest value puts the last line at the bottom: 30 lines with 10 shown give 0 to 20. A
  // text that fits gives 0 to 0.
  verticalScrollBar()->setRange(0, std::max(LineCount() - shown, 0));
}

void OutputTextBox::ScrollToCaret() {
  const int line = lines_.LineOf(caret_);
  const int shown = FullyVisibleLines();
  QScrollBar* bar = verticalScrollBar();
  if (line < bar->value()) bar->setValue(line);
  if (line > bar->value() + shown - 1) bar->setValue(line - shown + 1);
}

void OutputTextBox::Undo() {
  if (!undo_.CanUndo()) return;
  // Taken out before the record is cleared, since the steps below still need it. After typing
  // three units at 5, they select 5 to 8 and replace that with nothing.
  const UndoStep step = undo_.Step();
  undo_.Clear();
  // Putting the removed text back is itself the next edit to undo.
  Select(step.at, step.at + step.insertedLength);
  ReplaceSelection(step.removed);
  Select(step.at, step.at + static_cast<int>(step.removed.size()));
}

void OutputTextBox::Cut() {
  Copy();
  DeleteSelection();
}

void OutputTextBox::Copy() const {
  if (HasSelection()) QGuiApplication::clipboard()->setText(SelectedText());
}

void OutputTextBox::Paste() {
  const QString pasted = QGuiApplication::clipboard()->text();
  // A clipboard without text must not count as an edit: replacing with an empty string would
  // delete the selection.
  if (!pasted.isEmpty()) ReplaceSelection(pasted);
}

void OutputTextBox::ReplaceAll(const QString& text) {
  SelectAll();
  ReplaceSelection(text);
}

void OutputTextBox::DeleteSelection() {
  // Without this check an empty selection would still record an edit.
  if (HasSelection()) ReplaceSelection(QString());
}

void OutputTextBox::SelectAll() {
  Select(0, static_cast<int>(text_.size()));
}

// What each item can do is decided while the menu is built, so a menu kept for later would show
// stale states.
QMenu* OutputTextBox::CreateStandardContextMenu() {
  auto* menu = new QMenu(this);
  auto add = [menu](const QString& text, bool canAct, auto act) {
    QAction* action = menu->addAction(text, act);
    action->setEnabled(canAct);
  };
  const bool allSelected = SelectionStart() == 0 && SelectionEnd() == text_.size();
  add(QStringLiteral("撤消(&U)"), CanUndo(), [this] { Undo(); });
  menu->addSeparator();
  add(QStringLiteral("剪切(&T)"), HasSelection(), [this] { Cut(); });
  add(QStringLiteral("复制(&C)"), HasSelection(), [this] { Copy(); });
  add(QStringLiteral("粘贴(&P)"), !QGuiApplication::clipboard()->text().isEmpty(),
      [this] { Paste(); });
  add(QStringLiteral("删除(&D)"), HasSelection(), [this] { DeleteSelection(); });
  menu->addSeparator();
  add(QStringLiteral("全选(&A)"), !text_.isEmpty() && !allSelected, [this] { SelectAll(); });
  return menu;
}

void OutputTextBox::contextMenuEvent(QContextMenuEvent* event) {
  QMenu* menu = CreateStandardContextMenu();
  if (!actions().isEmpty()) {
    menu->addSeparator();
    menu->addActions(actions());
  }
  // popup returns at once, so the menu has to outlive this call and delete itself on closing. The
  // box's own actions are not owned by the menu and remain for the next one.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(event->globalPos());
}

// Returns true for a matched key even when there was nothing to do, so that key goes no further.
bool OutputTextBox::HandleStandardKey(QKeyEvent* event) {
  if (event->matches(QKeySequence::Undo)) {
    Undo();
  } else if (event->matches(QKeySequence::SelectAll)) {
    SelectAll();
  } else if (event->matches(QKeySequence::Copy)) {
    Copy();
  } else if (event->matches(QKeySequence::Cut)) {
    Cut();
  } else if (event->matches(QKeySequence::Paste)) {
    Paste();
  } else {
    return false;
  }
  return true;
}

bool OutputTextBox::HandleMovementKey(QKeyEvent* event) {
  const bool shift = event->modifiers() & Qt::ShiftModifier;
  const bool control = event->modifiers() & Qt::ControlModifier;
  const int line = lines_.LineOf(caret_);
  const int shown = FullyVisibleLines();
  auto toLine = [&](int target) {
    target = std::clamp(target, 0, LineCount() - 1);
    const int y = (target - FirstVisibleLine()) * LineHeight() + kMargin;
    return PositionAt(QPoint(XOf(line, caret_), y));
  };
  int pos;
  switch (event->key()) {
    case Qt::Key_Left:
      // The break is stepped over here because MoveCaret rounds away from the anchor: with an
      // anchor further up, a step of one would land inside the break and be put back. At the start
      // of the text the result is -1, which MoveCaret clamps.
      pos = caret_ > 1 && text_[caret_ - 1] == u'\n' && text_[caret_ - 2] == u'\r' ? caret_ - 2
                                                                                   : caret_ - 1;
      break;
    case Qt::Key_Right:
      pos = caret_ + 1 < text_.size() && text_[caret_] == u'\r' && text_[caret_ + 1] == u'\n'
                ? caret_ + 2
                : caret_ + 1;
      break;
    case Qt::Key_Up:
      pos = line == 0 ? 0 : toLine(line - 1);
      break;
    case Qt::Key_Down:
      pos = line == LineCount() - 1 ? caret_ : toLine(line + 1);
      break;
    case Qt::Key_PageUp:
      pos = toLine(line - shown);
      break;
    case Qt::Key_PageDown:
      pos = toLine(line + shown);
      break;
    case Qt::Key_Home:
      pos = control ? 0 : lines_.LineStart(line);
      break;
    case Qt::Key_End:
      pos = control ? static_cast<int>(text_.size()) : lines_.VisibleEnd(text_, line);
      break;
    default:
      return false;
  }
  MoveCaret(pos, shift);
  return true;
}

// Shortcuts and movement are tried first, then the editing keys, and typed text last.
void OutputTextBox::keyPressEvent(QKeyEvent* event) {
  if (HandleStandardKey(event) || HandleMovementKey(event)) return;
  const bool hasSelection = HasSelection();
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      ReplaceSelection(kLineBreak);
      return;
    case Qt::Key_Backspace:
      if (!hasSelection && caret_ > 0) {
        // Selecting what is to go lets a plain Backspace share the path of deleting a selection,
        // with "\r\n" removed as one.
        Select(caret_,
               caret_ > 1 && text_.mid(caret_ - 2, 2) == kLineBreak ? caret_ - 2 : caret_ - 1);
      }
      ReplaceSelection(QString());
      return;
    case Qt::Key_Delete:
      if (!hasSelection)
        Select(caret_, text_.mid(caret_, 2) == kLineBreak ? caret_ + 2 : caret_ + 1);
      ReplaceSelection(QString());
      return;
    default:
      break;
  }
  if (IsPrintable(event->text()) && !(event->modifiers() & Qt::ControlModifier)) {
    ReplaceSelection(event->text());
    return;
  }
  // Lets the parent widget have the key.
  event->ignore();
}

// Only committed text enters the string, and so the undo record. The text still being composed is
// kept apart in preedit_ and just painted at the caret.
void OutputTextBox::inputMethodEvent(QInputMethodEvent* event) {
  if (!event->commitString().isEmpty()) ReplaceSelection(event->commitString());
  preedit_ = event->preeditString();
  viewport()->update();
  event->accept();
}

// The surrounding text is the caret's visual line alone, so the caret and anchor positions are
// counted from that line's start.
QVariant OutputTextBox::inputMethodQuery(Qt::InputMethodQuery query) const {
  const int line = lines_.LineOf(caret_);
  const int lineStart = lines_.LineStart(line);
  switch (query) {
    case Qt::ImEnabled:
      return true;
    case Qt::ImHints:
      return static_cast<int>(Qt::ImhMultiLine);
    case Qt::ImFont:
      return font();
    case Qt::ImCursorRectangle: {
      const int y = (line - FirstVisibleLine()) * LineHeight() + kMargin;
      // XOf works in viewport coordinates, while the input method expects those of the whole
      // widget.
      return QRect(viewport()->mapToParent(QPoint(XOf(line, caret_), y)), QSize(1, LineHeight()));
    }
    case Qt::ImSurroundingText:
      return text_.mid(lineStart, lines_.VisibleEnd(text_, line) - lineStart);
    case Qt::ImCursorPosition:
      return caret_ - lineStart;
    case Qt::ImAnchorPosition:
      // An anchor on another line is moved to the nearer end: for a line from 40 to 60, an anchor
      // at 10 gives 0.
      return std::clamp(anchor_, lineStart, lines_.VisibleEnd(text_, line)) - lineStart;
    case Qt::ImCurrentSelection:
      return SelectedText();
    default:
      return QAbstractScrollArea::inputMethodQuery(query);
  }
}

void OutputTextBox::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  const QPalette& colours = palette();
  const bool showSelection = hasFocus() && SelectionStart() != SelectionEnd();
  const int ascent = fontMetrics().ascent();
  const int caretLine = lines_.LineOf(caret_);
  for (int line = FirstVisibleLine(); line <= LastVisibleLine(); ++line) {
    const int y = (line - FirstVisibleLine()) * LineHeight() + kMargin;
    const int start = lines_.LineStart(line), end = lines_.VisibleEnd(text_, line);
    // Cuts the line into text before, in and after the selection. A line from 10 to 20 with 15 to
    // 40 selected gives 15 and 20, so the last piece is empty. With no selection to show, both
    // equal `end` and the first piece is the whole line.
    const int selFrom = showSelection ? std::clamp(SelectionStart(), start, end) : end;
    const int selTo = showSelection ? std::clamp(SelectionEnd(), start, end) : end;
    auto draw = [&](int from, int to, const QColor& colour) {
      if (from >= to) return;
      painter.setPen(colour);
      painter.drawText(XOf(line, from), y + ascent, text_.mid(from, to - from));
    };
    if (selFrom < selTo) {
      painter.fillRect(
          QRect(XOf(line, selFrom), y, XOf(line, selTo) - XOf(line, selFrom), LineHeight()),
          colours.color(QPalette::Active, QPalette::Highlight));
    }
    draw(start, selFrom, colours.color(QPalette::Text));
    draw(selFrom, selTo, colours.color(QPalette::Active, QPalette::HighlightedText));
    draw(selTo, end, colours.color(QPalette::Text));
    if (line == caretLine && hasFocus()) {
      const int x = XOf(line, caret_);
      if (!preedit_.isEmpty()) {
        painter.setPen(colours.color(QPalette::Text));
        painter.drawText(x, y + ascent, preedit_);
        painter.drawLine(x, y + LineHeight() - 1, x + fontMetrics().horizontalAdvance(preedit_),
                         y + LineHeight() - 1);
      }
      painter.fillRect(QRect(x, y, 1, LineHeight()), colours.color(QPalette::Text));
    }
  }
}

// A new width can move any break, so the whole text is wrapped again before the range and caret
// follow.
void OutputTextBox::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  lines_.Reset(text_, TextWidth());
  UpdateScrollRange();
  ScrollToCaret();
}

void OutputTextBox::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  MoveCaret(PositionAt(event->position().toPoint()), event->modifiers() & Qt::ShiftModifier);
}

void OutputTextBox::mouseMoveEvent(QMouseEvent* event) {
  if (!(event->buttons() & Qt::LeftButton)) return;
  QPoint point = event->position().toPoint();
  QScrollBar* bar = verticalScrollBar();
  // Outside the view each move scrolls one line, before the position is looked up, so the
  // selection reaches the line that came into view.
  if (point.y() < 0) bar->setValue(bar->value() - 1);
  if (point.y() > viewport()->height()) bar->setValue(bar->value() + 1);
  MoveCaret(PositionAt(point), true);
}

// A word is a run of characters that are not white space, wherever it wraps: in "ab cd", position
// 4 selects 3 to 5.
void OutputTextBox::mouseDoubleClickEvent(QMouseEvent* event) {
  const int at = PositionAt(event->position().toPoint());
  auto isWordChar = [&](int i) {
    return !text_[i].isSpace();
  };
  int from = at, to = at;
  while (from > 0 && isWordChar(from - 1)) --from;
  while (to < text_.size() && isWordChar(to)) ++to;
  Select(from, to);
}

// The caret and the selection are painted only with the focus, so both focus events need a
// repaint.
void OutputTextBox::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  viewport()->update();
}

void OutputTextBox::focusOutEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusOutEvent(event);
  viewport()->update();
}

// The lines are drawn afresh from the bar's value; no pixels are shifted.
void OutputTextBox::scrollContentsBy(int, int) {
  RepaintViewport();
}

}  // namespace velkaro
