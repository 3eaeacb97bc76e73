#include "gui/widgets/edit_undo.h"

namespace velkaro {

void EditUndo::Removed(int at, const QString& removed) {
  if (removed.isEmpty()) return;
  const bool deletingOn = step_.insertedLength == 0 && !step_.removed.isEmpty();
  if (deletingOn && at == step_.at) {
    step_.removed += removed;  // Delete key: the text comes from the right
  } else if (deletingOn && at + removed.size() == step_.at) {
    step_.removed.prepend(removed);  // Backspace: the text comes from the left
    step_.at = at;
  } else {
    step_ = UndoStep{at, 0, removed};
  }
  step_.insertedLength = 0;
}

void EditUndo::Inserted(int at, int length) {
  if (length <= 0) return;
  // At the place of the last deletion, or on at either end of the last insertion.
  const bool typingOn = step_.insertedLength > 0 && at == step_.at + step_.insertedLength;
  if (at == step_.at || typingOn) {
    step_.insertedLength += length;
  } else {
    step_ = UndoStep{at, length, QString()};
  }
}

}  // namespace velkaro
