/*
 * Checks that consecutive page numbers join into ranges, from an empty list up to a page past
 * 32-bit int.
 */
#include "app/command_line_view.h"

#include <gtest/gtest.h>

namespace velkaro {
namespace {

TEST(PageListTextTest, RunsOfPagesBecomeRanges) {
  EXPECT_EQ(PageListText({}), "");
  EXPECT_EQ(PageListText({2}), "2");
  EXPECT_EQ(PageListText({1, 2}), "1-2");
  EXPECT_EQ(PageListText({1, 2, 3, 5, 7, 8, 2147483648}), "1-3, 5, 7-8, 2147483648");
}

}  // namespace
}  // namespace velkaro
