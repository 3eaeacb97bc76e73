// Terminal columns of names in the scripts a forum's list holds.
#include "text/terminal_columns.h"

#include <gtest/gtest.h>

namespace velkaro {
namespace {

// The expected width is in terminal cells, which can be more or fewer than the UTF-16 units of the
// QString.
struct ColumnsCase {
  const char* name;
  QString text;
  int columns;
};

class TerminalColumnsTest : public ::testing::TestWithParam<ColumnsCase> {};

TEST_P(TerminalColumnsTest, CountsWhatATerminalShows) {
  EXPECT_EQ(TerminalColumns(GetParam().text), GetParam().columns);
}

// Chinese characters and full-width digits take two columns, so "dota2吧" is 5 + 2 = 7. The
// character outside the basic plane is two UTF-16 units but one wide character, 2 + 1 with the x.
// Combining marks and joiners add nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, TerminalColumnsTest,
    ::testing::Values(ColumnsCase{"Latin", QStringLiteral("abc"), 3},
                      ColumnsCase{"Chinese", QStringLiteral("李毅吧"), 6},
                      ColumnsCase{"Mixed", QStringLiteral("dota2吧"), 7},
                      ColumnsCase{"FullWidthDigits", QStringLiteral("１２"), 4},
                      ColumnsCase{"OutsideTheBasicPlane", QStringLiteral("𠀋x"), 3},
                      ColumnsCase{"CombiningAccent", QStringLiteral("e\u0301"), 1},
                      ColumnsCase{"ZeroWidthJoiner", QStringLiteral("a\u200db"), 2},
                      ColumnsCase{"Empty", QString(), 0}),
    [](const auto& info) { return std::string(info.param.name); });

// One wide character fills 2 of the 5 columns, so 3 spaces are added. Text already wider than
// asked, here 6 columns for 4, comes back uncut.
TEST(PaddedToColumnsTest, PadsByColumnsNotCharacters) {
  EXPECT_EQ(PaddedToColumns(QStringLiteral("吧"), 5), QStringLiteral("吧   "));
  EXPECT_EQ(RightAlignedToColumns(QStringLiteral("吧"), 5), QStringLiteral("   吧"));
  EXPECT_EQ(PaddedToColumns(QStringLiteral("李毅吧"), 4), QStringLiteral("李毅吧"));
}

}  // namespace
}  // namespace velkaro
