// Durations as typed: each unit's length, and what is not a duration.
#include "cli/duration_text.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace velkaro {
namespace {

// Feeds typed texts to ParseDuration and compares the milliseconds it returns with figures built
// from the constants below. One parameterized body serves accepted and refused texts alike, told
// apart by whether the expected value is present, and a separate test pins the sentence
// DurationError builds. The constants chain upwards from 1000 ms, so a day is 24 * 3600 * 1000 =
// 86400000.
constexpr std::int64_t kSecond = 1000;
constexpr std::int64_t kHour = 3600 * kSecond;
constexpr std::int64_t kDay = 24 * kHour;

struct DurationCase {
  const char* text;
  // Empty means the text must be refused; zero is a real result, as for "0h".
  std::optional<std::int64_t> ms;
};

class DurationTextTest : public ::testing::TestWithParam<DurationCase> {};

TEST_P(DurationTextTest, ReadsAWholeNumberWithOneUnit) {
  const std::optional<std::chrono::milliseconds> parsed =
      ParseDuration(QString::fromUtf8(GetParam().text));
  // Has to be fatal: if a text due to be refused were parsed, the body would go on to dereference
  // the empty expected value.
  ASSERT_EQ(parsed.has_value(), GetParam().ms.has_value()) << GetParam().text;
  if (parsed) {
    EXPECT_EQ(parsed->count(), *GetParam().ms) << GetParam().text;
  }
}

// The billion-week case comes to 604799999395200000 ms, well inside 64 bits. Its LL matters:
// 999999999 * 7 is multiplied first and would overflow an int before kDay widens it.
INSTANTIATE_TEST_SUITE_P(
    Texts, DurationTextTest,
    ::testing::Values(DurationCase{"90s", 90 * kSecond}, DurationCase{"30m", 30 * 60 * kSecond},
                      DurationCase{"12h", 12 * kHour}, DurationCase{"7d", 7 * kDay},
                      DurationCase{"1w", 7 * kDay}, DurationCase{"0h", 0},
                      DurationCase{"007d", 7 * kDay},
                      // The longest number still fits: a billion weeks less one.
                      DurationCase{"999999999w", 999999999LL * 7 * kDay},
                      DurationCase{"1000000000w", std::nullopt}, DurationCase{"", std::nullopt},
                      DurationCase{"12", std::nullopt}, DurationCase{"h", std::nullopt},
                      DurationCase{"1.5h", std::nullopt}, DurationCase{"-1d", std::nullopt},
                      DurationCase{"+1d", std::nullopt}, DurationCase{"1 d", std::nullopt},
                      DurationCase{" 1d", std::nullopt}, DurationCase{"1d ", std::nullopt},
                      DurationCase{"1D", std::nullopt}, DurationCase{"1y", std::nullopt},
                      DurationCase{"1dd", std::nullopt}, DurationCase{"1d2h", std::nullopt},
                      DurationCase{"\xEF\xBC\x91\x64", std::nullopt}));  // full-width 1

TEST(DurationErrorTest, NamesTheOptionAndWhatWasGiven) {
  EXPECT_EQ(DurationError(QStringLiteral("--every"), QStringLiteral("soon")),
            QStringLiteral("--every takes a duration such as 12h, 7d or 1w, not 'soon'."));
}

}  // namespace
}  // namespace velkaro
