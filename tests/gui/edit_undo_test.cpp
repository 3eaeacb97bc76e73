/*
 * Plays scripted insertions and removals on an EditUndo and checks which single edit it would take
 * back. Each case brings a function that makes its calls on a fresh object; the parameterized test
 * then compares Step() with the expected position, inserted length and removed text. A separate
 * test covers the states in which CanUndo() must be false.
 */
#include "gui/widgets/edit_undo.h"

#include <gtest/gtest.h>

#include <functional>

namespace velkaro {
namespace {

// The last three fields describe the step after the final call: insertedLength characters at `at`
// stand where `removed` used to be.
struct UndoCase {
  const char* name;
  std::function<void(EditUndo&)> edits;
  int at, insertedLength;
  const char* removed;
};

void PrintTo(const UndoCase& c, std::ostream* out) {
  *out << c.name;
}

class EditUndoTest : public ::testing::TestWithParam<UndoCase> {};

TEST_P(EditUndoTest, KeepsTheLastEditWithItsContinuations) {
  EditUndo undo;
  GetParam().edits(undo);
  EXPECT_EQ(undo.Step().at, GetParam().at);
  EXPECT_EQ(undo.Step().insertedLength, GetParam().insertedLength);
  EXPECT_EQ(undo.Step().removed.toStdString(), GetParam().removed);
  EXPECT_TRUE(undo.CanUndo());
}

INSTANTIATE_TEST_SUITE_P(Edits, EditUndoTest,
                         ::testing::Values(UndoCase{"TypingOnGrowsOneEdit",
                                                    [](EditUndo& u) {
                                                      // Each insertion starts where the one before ended,
                                                      // at 3+1=4 and then 4+1=5, so the lengths add up to
                                                      // 1+1+2=4 from position 3.
                                                      u.Inserted(3, 1);
                                                      u.Inserted(4, 1);
                                                      u.Inserted(5, 2);
                                                    },
                                                    3, 4, ""},
                                           UndoCase{"TypingElsewhereStartsAnotherEdit",
                                                    [](EditUndo& u) {
                                                      // Position 0 is not the end of the first insertion
                                                      // (3+2=5), so the step describes the second one
                                                      // alone.
                                                      u.Inserted(3, 2);
                                                      u.Inserted(0, 1);
                                                    },
                                                    0, 1, ""},
                                           UndoCase{"BackspacesGrowOneDeletionLeftwards",
                                                    [](EditUndo& u) {
                                                      // Each removal ends where the previous one began
                                                      // (2+1=3, 0+2=2), so its text goes in front: "d",
                                                      // "cd", "abcd".
                                                      u.Removed(3, "d");
                                                      u.Removed(2, "c");
                                                      u.Removed(0, "ab");
                                                    },
                                                    0, 0, "abcd"},
                                           UndoCase{"DeletesGrowOneDeletionRightwards",
                                                    [](EditUndo& u) {
                                                      // After a deletion the following text slides to the
                                                      // same position, so a repeated 1 appends: "b", then
                                                      // "bc".
                                                      u.Removed(1, "b");
                                                      u.Removed(1, "c");
                                                    },
                                                    1, 0, "bc"},
                                           UndoCase{"DeletingAfterTypingStartsAnotherEdit",
                                                    [](EditUndo& u) {
                                                      // The removal takes the last typed character, yet it
                                                      // does not shorten the insertion: the step holds the
                                                      // deletion only.
                                                      u.Inserted(0, 3);
                                                      u.Removed(2, "c");
                                                    },
                                                    2, 0, "c"},
                                           UndoCase{"ReplacingASelectionKeepsBothHalves",
                                                    [](EditUndo& u) {
                                                      // An insertion at the place of a removal joins it,
                                                      // and typing on at 1+1=2 extends it while "bc" is
                                                      // kept.
                                                      u.Removed(1, "bc");
                                                      u.Inserted(1, 1);
                                                      u.Inserted(2, 1);
                                                    },
                                                    1, 2, "bc"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EditUndoClearTest, LeavesNothingToUndo) {
  EditUndo undo;
  EXPECT_FALSE(undo.CanUndo());
  undo.Removed(0, "x");
  undo.Inserted(0, 2);
  undo.Clear();
  EXPECT_FALSE(undo.CanUndo());
  // Edits of no length leave nothing to take back, so they must not make a step.
  undo.Removed(0, "");
  undo.Inserted(0, 0);
  EXPECT_FALSE(undo.CanUndo());
}

}  // namespace
}  // namespace velkaro
