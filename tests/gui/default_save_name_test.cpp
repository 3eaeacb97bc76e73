/*
 * Checks that the suggested file name joins forum name, date and minute, dropping the seconds and
 * turning each slash into an underscore.
 */
#include "gui/default_save_name.h"

#include <gtest/gtest.h>

namespace velkaro {
namespace {

using namespace Qt::StringLiterals;

TEST(DefaultSaveNameTest, ForumNameAndMinuteWithoutPathCharacters) {
  const QDateTime when(QDate(2026, 12, 16), QTime(9, 5, 59));
  EXPECT_EQ(DefaultSaveName(u"李毅"_qs, when), u"李毅-20261216-0905.txt"_qs);
  EXPECT_EQ(DefaultSaveName(u"../a/b"_qs, when), u".._a_b-20261216-0905.txt"_qs);
}

}  // namespace
}  // namespace velkaro
