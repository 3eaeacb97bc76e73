// The output box: a multi-line edit box that stays fast however much it
// holds. The text lives in one string; WrappedLines knows where it breaks
// at the box's width, and only the visible lines are painted, so an append
// costs the length of the last line. To the user it is an ordinary edit
// box: typing, Enter for a new line, Tab to move on, selection with mouse
// and keys, copy, cut, paste, select all, input methods, a vertical scroll
// bar that is always there.
#pragma once

#include <QAbstractScrollArea>
#include <QHash>

#include "app/output_box.h"
#include "app/wrapped_lines.h"

namespace velkaro {

class OutputTextBox : public QAbstractScrollArea, public OutputBox {
 public:
  explicit OutputTextBox(QWidget* parent = nullptr);

  QWidget* Widget() override { return this; }
  void Append(const QString& text) override;
  QString Contents() const override { return text_; }

  int CaretPosition() const { return caret_; }
  // Selected range as [start, end); empty when start == end.
  int SelectionStart() const { return std::min(anchor_, caret_); }
  int SelectionEnd() const { return std::max(anchor_, caret_); }
  QString SelectedText() const;
  // Selects [anchor, caret) (either order); the caret ends at `caret`.
  void Select(int anchor, int caret);
  int LineCount() const { return lines_.LineCount(); }
  // First and last line shown.
  int FirstVisibleLine() const;
  int LastVisibleLine() const;

  QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  int Advance(QChar c) const;
  int LineHeight() const;
  // Lines the view shows whole (at least one).
  int FullyVisibleLines() const;
  int TextWidth() const;
  int XOf(int line, int pos) const;
  int PositionAt(QPoint viewportPoint) const;

  // Replaces the selection with `text`; the caret ends after it.
  void ReplaceSelection(const QString& text);
  void Replace(int at, int removed, const QString& text);
  void MoveCaret(int pos, bool keepAnchor);
  bool HandleStandardKey(QKeyEvent* event);
  bool HandleMovementKey(QKeyEvent* event);
  void CopySelection() const;
  void UpdateScrollRange();
  void ScrollToCaret();

  QString text_;
  mutable QHash<char16_t, int> advances_;
  WrappedLines lines_;
  int caret_ = 0;
  int anchor_ = 0;
  QString preedit_;
};

}  // namespace velkaro
