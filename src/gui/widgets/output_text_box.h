// The output box: a multi-line edit box that stays fast however much it
// holds. The text lives in one string; WrappedLines knows where it breaks
// at the box's width, and only the visible lines are painted, so an append
// costs the length of the last line. To the user it is an ordinary edit
// box: typing, Enter for a new line, Tab to move on, selection with mouse
// and keys, copy, cut, paste, select all, one level of undo (Ctrl+Z; a
// second Ctrl+Z redoes), the standard right-click menu, input methods, a
// vertical scroll bar that is always there.
//
// Appends are painted at the display's pace: the text, caret and scroll
// position change at once, but the box and its scroll bar are repainted at
// most once per frame (kFrameMs), however many appends come in between.
//
// The right-click menu holds the standard edit items, then, after a
// separator, the actions added to the box with QWidget::addAction, in the
// order added; that is where the window puts items of its own.
#pragma once

#include <QAbstractScrollArea>
#include <vector>
#include <QTimer>

#include "gui/widgets/edit_undo.h"
#include "gui/widgets/wrapped_lines.h"

class QMenu;

namespace velkaro {

class OutputTextBox : public QAbstractScrollArea {
 public:
  explicit OutputTextBox(QWidget* parent = nullptr);

  // Adds `text` after everything the box holds, whatever the caret and the
  // selection were; the caret and the view end up at the end. Not undoable.
  void Append(const QString& text);
  // Everything the box holds, line breaks as they were appended or typed.
  QString Contents() const { return text_; }

  int CaretPosition() const { return caret_; }
  // Selected range as [start, end); empty when start == end.
  int SelectionStart() const { return std::min(anchor_, caret_); }
  int SelectionEnd() const { return std::max(anchor_, caret_); }
  QString SelectedText() const;
  // Selects [anchor, caret) (either order); the caret ends at `caret`.
  void Select(int anchor, int caret);
  int LineCount() const { return lines_.LineCount(); }

  // The person's edits, as from the keys and the menu items; each but Copy
  // and SelectAll can be taken back with Undo.
  void Undo();
  void Cut();
  void Copy() const;
  void Paste();
  void DeleteSelection();
  void SelectAll();
  // Replaces the whole text with `text` as one edit, as select-all and paste would.
  void ReplaceAll(const QString& text);
  // True when there is an edit to take back; an Append leaves none.
  [[nodiscard]] bool CanUndo() const { return undo_.CanUndo(); }

  // A new menu, owned by the caller, with the standard items: 撤消(U), 剪切(T),
  // 复制(C), 粘贴(P), 删除(D), 全选(A), each greyed out when it cannot act now.
  [[nodiscard]] QMenu* CreateStandardContextMenu();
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
  void contextMenuEvent(QContextMenuEvent* event) override;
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

  [[nodiscard]] bool HasSelection() const { return anchor_ != caret_; }
  // Replaces the selection with `text` as an edit of the person's (undoable);
  // the caret ends after it.
  void ReplaceSelection(const QString& text);
  void Replace(int at, int removed, const QString& text);
  void MoveCaret(int pos, bool keepAnchor);
  bool HandleStandardKey(QKeyEvent* event);
  bool HandleMovementKey(QKeyEvent* event);
  void UpdateScrollRange();
  void ScrollToCaret();
  // Repaints the box now, or at the next frame while appends are coming in.
  void RepaintViewport();
  void PaintFrame();

  QString text_;
  // Advance per UTF-16 unit, kUnknownAdvance until first asked: a flat
  // table, since wrapping a long append asks once per character.
  static constexpr int kUnknownAdvance = -1;
  mutable std::vector<int> advances_;
  WrappedLines lines_;
  EditUndo undo_;
  int caret_ = 0;
  int anchor_ = 0;
  QString preedit_;
  // True inside Append: repaints then wait for the frame timer.
  bool pacing_ = false;
  QTimer frameTimer_;
};

}  // namespace velkaro
