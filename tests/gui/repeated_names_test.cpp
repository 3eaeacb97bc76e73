/*
 * Checks that WithoutRepeatedNames keeps the first entry of each name together with its separators
 * and drops later ones, first on small texts and then on one with 100,000 entries.
 */
#include "gui/repeated_names.h"

#include <gtest/gtest.h>

#include <string>

namespace velkaro {
namespace {

struct RepeatCase {
  std::string name;
  QString text;
  QString expected;
};

class RepeatedNamesTest : public ::testing::TestWithParam<RepeatCase> {};

TEST_P(RepeatedNamesTest, KeepsTheFirstOfEachNameAndItsSeparators) {
  EXPECT_EQ(WithoutRepeatedNames(GetParam().text), GetParam().expected);
}

// Two spaces or a line break end an entry, while a single space belongs to the name: "a b" and "b"
// are different. A leading "@" does not count, so "甲" repeats "@甲".
INSTANTIATE_TEST_SUITE_P(
    Cases, RepeatedNamesTest,
    ::testing::Values(
        RepeatCase{"TwoOverlappingRuns", u"甲  乙  丙  乙  丙  丁  "_qs, u"甲  乙  丙  丁  "_qs},
        RepeatCase{"AtSignAndLineBreaks", u"@甲\r\n  乙\r\n  甲\r\n  @乙\r\n  丙\r\n  "_qs,
                   u"@甲\r\n  乙\r\n  丙\r\n  "_qs},
        RepeatCase{"TypedTextStaysWhole", u"my list\r\n甲  a b  甲  a b  b  "_qs,
                   u"my list\r\n甲  a b  b  "_qs},
        RepeatCase{"LastEntryWithoutSeparator", u"甲  乙  甲"_qs, u"甲  乙  "_qs},
        RepeatCase{"LeadingSeparatorsStay", u"\r\n  甲  甲  "_qs, u"\r\n  甲  "_qs},
        RepeatCase{"NamesDifferingInCaseAreDifferent", u"Ab  ab  AB  "_qs, u"Ab  ab  AB  "_qs},
        RepeatCase{"NoRepeatsNoChange", u"甲\r\n乙  丙"_qs, u"甲\r\n乙  丙"_qs},
        RepeatCase{"Empty", QString(), QString()}),
    [](const auto& info) { return info.param.name; });

TEST(RepeatedNamesTest, HundredThousandNamesOfTwoRunsKeepOrder) {
  QString text, expected;
  // i % 60,000 makes the last 40,000 entries repeat the first 40,000, so exactly 60,000 must
  // remain, in their first order.
  for (int i = 0; i < 100'000; ++i) text += u"名%1  "_qs.arg(i % 60'000);
  for (int i = 0; i < 60'000; ++i) expected += u"名%1  "_qs.arg(i);
  EXPECT_EQ(WithoutRepeatedNames(text), expected);
}

}  // namespace
}  // namespace velkaro
