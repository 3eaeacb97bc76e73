// The one level of undo of a standard edit box. It remembers the last edit
// the person made as "text removed at a position, then so many characters
// inserted there"; typing on at the end of the last insertion, or deleting
// on from where the last deletion was, grows the same edit. Undoing puts
// the removed text back in place of the inserted one, and that change is
// the next edit to undo, so a second undo redoes the first.
#pragma once

#include <QString>

namespace velkaro {

// What an undo does: replace `insertedLength` characters at `at` with `removed`.
struct UndoStep {
  int at = 0;
  int insertedLength = 0;
  QString removed;
};

class EditUndo {
 public:
  // Records that `removed` was taken out at `at` (call before Inserted for a replacement).
  void Removed(int at, const QString& removed);
  // Records that `length` characters were put in at `at`.
  void Inserted(int at, int length);
  // Forgets the last edit; nothing is left to undo.
  void Clear() { step_ = UndoStep{}; }

  [[nodiscard]] bool CanUndo() const {
    return step_.insertedLength > 0 || !step_.removed.isEmpty();
  }
  // The edit to undo; Clear() it before applying the step as a new edit.
  [[nodiscard]] const UndoStep& Step() const { return step_; }

 private:
  UndoStep step_;
};

}  // namespace velkaro
