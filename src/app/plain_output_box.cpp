#include "app/plain_output_box.h"

#include <QScrollBar>
#include <QTextCursor>

namespace velkaro {

PlainOutputBox::PlainOutputBox(QWidget* parent) : edit_(new QPlainTextEdit(parent)) {
  edit_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  edit_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  edit_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  edit_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  edit_->setTabChangesFocus(true);
}

void PlainOutputBox::Append(const QString& text) {
  QTextDocument* document = edit_->document();
  // Appending must not become an undo step; the document offers no
  // per-edit switch, so undo is off for the duration of the insert.
  document->setUndoRedoEnabled(false);
  QTextCursor end(document);
  end.movePosition(QTextCursor::End);
  end.insertText(text);
  document->setUndoRedoEnabled(true);
  edit_->setTextCursor(end);
  edit_->ensureCursorVisible();
}

QString PlainOutputBox::Contents() const { return edit_->toPlainText(); }

}  // namespace velkaro
