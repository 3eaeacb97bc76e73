#include "text/code_pages.h"

#include <gtest/gtest.h>

#include "support/process_stats.h"

namespace velkaro {
namespace {

using namespace std::string_literals;

// UTF-8 text as native UTF-16 units.
std::u16string TextToUtf16AsNative(const std::string& utf8) {
  const Bytes units = TextToUtf16(utf8);
  std::u16string native;
  for (std::size_t i = 0; i + 2 < units.size(); i += 2) {  // the terminating zero left out
    native += static_cast<char16_t>(static_cast<unsigned char>(units[i]) |
                                    static_cast<unsigned char>(units[i + 1]) << 8);
  }
  return native;
}

struct ConversionCase {
  std::string name;
  Text (*convert)(std::string_view);
  std::string input, expected;
};

class ConversionTest : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(ConversionTest, ConvertsToGbk) {
  EXPECT_EQ(GetParam().convert(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConversionTest,
    ::testing::Values(
        ConversionCase{"Utf8AsciiPassesThrough", Utf8ToGbk, "abc 123\r\n", "abc 123\r\n"},
        ConversionCase{"Utf8ChineseTwoBytesEach", Utf8ToGbk, "贴吧", "\xCC\xF9\xB0\xC9"},
        ConversionCase{"Utf8StopsAtZeroByte", Utf8ToGbk, "ab\0cd"s, "ab"},
        ConversionCase{"Utf8Empty", Utf8ToGbk, "", ""},
        ConversionCase{"Big5AsciiPassesThrough", Big5ToSimplified, "abc 123", "abc 123"},
        ConversionCase{"Big5Ti", Big5ToSimplified, "\xC5\xE9", "\xCC\xE5"},        // 體 → 体
        ConversionCase{"Big5Fa", Big5ToSimplified, "\xB5\x6F", "\xB7\xA2"},        // 發 → 发
        ConversionCase{"Big5Tou", Big5ToSimplified, "\xC0\x59", "\xCD\xB7"},       // 頭 → 头
        ConversionCase{"Big5Tai", Big5ToSimplified, "\xBB\x4F", "\xCC\xA8"},       // 臺 → 台
        ConversionCase{"Big5ZhuStays", Big5ToSimplified, "\xB5\xDB", "\xD6\xF8"},  // 著
        ConversionCase{"Big5Mixed", Big5ToSimplified, "a\xB6\x4B\xA7\x61z", "a\xCC\xF9\xB0\xC9z"},
        ConversionCase{"Big5ToGbkKeepsTraditional", Big5ToGbk, "\xC5\xE9", "\xF3\x77"},  // 體
        ConversionCase{"Big5Empty", Big5ToSimplified, "", ""},
        ConversionCase{"Big5ToGbkEmpty", Big5ToGbk, "", ""},
        ConversionCase{"SimplifyGbk", ToSimplifiedChinese,
                       "\xF3\x77"
                       "x",
                       "\xCC\xE5"
                       "x"},
        ConversionCase{"SimplifyEmpty", ToSimplifiedChinese, "", ""},
        // 俱乐部: 俱 is simplified already and must not become 具.
        ConversionCase{"SimplifiedTextStays", ToSimplifiedChinese, "\xBE\xE3\xC0\xD6\xB2\xBF",
                       "\xBE\xE3\xC0\xD6\xB2\xBF"},
        ConversionCase{"TraditionalGuo", ToSimplifiedChinese, "\x87\xF8", "\xB9\xFA"},  // 國 → 国
        ConversionCase{"TraditionalXue", ToSimplifiedChinese, "\x8C\x57", "\xD1\xA7"},  // 學 → 学
        ConversionCase{"Big5JuStays", Big5ToSimplified, "\xAD\xD1", "\xBE\xE3"}),       // 俱
    [](const auto& info) { return info.param.name; });

struct DamagedCase {
  std::string name;
  Text (*convert)(std::string_view);
  std::string before, damaged, after;
};

class DamagedInputTest : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(DamagedInputTest, GivesSubstituteAndKeepsTheRest) {
  const DamagedCase& c = GetParam();
  Text out = c.convert(c.before + c.damaged + c.after);
  ASSERT_GT(out.size(), c.before.size() + c.after.size()) << "no substitute in place of the damage";
  EXPECT_EQ(out.substr(0, c.before.size()), c.before);
  EXPECT_EQ(out.substr(out.size() - c.after.size()), c.after);
  EXPECT_EQ(out.find(c.damaged), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedInputTest,
    ::testing::Values(DamagedCase{"InvalidUtf8Byte", Utf8ToGbk, "ab", "\xFF", "cd"},
                      DamagedCase{"TruncatedUtf8", Utf8ToGbk, "ab", "\xE8\xB4", "cd"},
                      DamagedCase{"TruncatedBig5", Big5ToSimplified, "ab", "\xC5", ""},
                      DamagedCase{"InvalidBig5Trail", Big5ToSimplified, "ab", "\xC5\x20", "cd"},
                      DamagedCase{"Utf8NotInGbk", Utf8ToGbk, "ab", "\xF0\x9F\x98\x80", "cd"}),
    [](const auto& info) { return info.param.name; });

// Every character of GB2312, the simplified character set, is simplified
// already and comes through unchanged.
TEST(SimplifiedTest, LeavesEveryGb2312CharacterAsItIs) {
  int checked = 0;
  std::string changed;
  for (int row = 0xA1; row <= 0xF7; ++row) {
    for (int cell = 0xA1; cell <= 0xFE; ++cell) {
      const std::string bytes{static_cast<char>(row), static_cast<char>(cell)};
      if (GbkToUtf16(bytes).size() != 1) continue;
      ++checked;
      if (ToSimplifiedChinese(bytes) != bytes)
        changed += Utf16ToText(TextToUtf16(bytes, kCodePageGbk), kCodePageUtf8);
    }
  }
  EXPECT_EQ(changed, "");
  EXPECT_GT(checked, 7400);  // 6,763 hanzi and the symbol rows
}

// Default-ignorable characters that GBK lacks (soft hyphen, zero-width
// space and joiner, word joiner, variation selectors, byte order mark)
// become the substitute like every other missing character.
TEST(MissingCharacterTest, DefaultIgnorablesBecomeTheSubstitute) {
  const std::vector<std::string> ignorables = {"\u00AD", "\u200B", "\u200D", "\u200F",
                                               "\u2060", "\uFE0F", "\uFEFF", "\U000E0100"};
  for (const std::string& ignorable : ignorables) {
    const std::string utf8 = "a" + ignorable + "b";
    EXPECT_EQ(Utf8ToGbk(utf8), "a?b") << "Utf8ToGbk " << utf8;
    EXPECT_EQ(Utf16ToText(TextToUtf16(utf8), kCodePageGbk), "a?b") << "Utf16ToText " << utf8;
    EXPECT_EQ(Utf16ToGbk(GbkToUtf16("a") + TextToUtf16AsNative(ignorable) + u"b"), "a?b")
        << "Utf16ToGbk " << utf8;
  }
}

// One character GBK lacks is one substitute, whether UTF-16 holds it in one
// unit or two (outside the BMP: an emoji, U+20000), and whatever reaches
// the converter: UTF-8, UTF-16 bytes, native UTF-16.
TEST(MissingCharacterTest, EveryMissingCharacterIsOneSubstitute) {
  struct Case {
    std::string characters;
    std::string substitutes;
  };
  const std::vector<Case> cases = {
      {"\U0001F600", "?"},                           // emoji
      {"\U00020000", "?"},                           // CJK extension B
      {"\U0010FFFD", "?"},                           // private use, the last plane
      {"\u20A9", "?"},                               // won sign: in GB18030 only
      {"\u3400", "?"},                               // CJK extension A: four bytes in GB18030
      {"\u1E3F", "?"},                               // ḿ: in GB18030 only
      {"\U0001F600\U0001F600", "??"},                // two emoji
      {"\U0001F600\u4E00\U00020000", "?\xD2\xBB?"},  // 一 between two
  };
  for (const Case& c : cases) {
    const std::string utf8 = "a" + c.characters + "b";
    const std::string expected = "a" + c.substitutes + "b";
    EXPECT_EQ(Utf8ToGbk(utf8), expected) << "Utf8ToGbk " << utf8;
    EXPECT_EQ(Utf16ToText(TextToUtf16(utf8), kCodePageGbk), expected) << "Utf16ToText " << utf8;
    EXPECT_EQ(Utf16ToGbk(GbkToUtf16("a") + TextToUtf16AsNative(c.characters) + u"b"), expected)
        << "Utf16ToGbk " << utf8;
  }
}

// A thread keeps a few MB of scratch space between conversions, not the
// buffers of the largest text it ever converted.
TEST(ScratchMemoryTest, HugeConversionLeavesNoScratchResident) {
  if (!testing::kResidentMemoryTellsLeaks) GTEST_SKIP() << "sanitizers hold freed memory back";
  constexpr std::size_t kHugeText = 36 << 20;
  constexpr long kAllowedGrowthKb = 16 << 10;
  const long before = testing::ResidentKb();
  {
    const std::string text(kHugeText, 'a');
    EXPECT_EQ(Utf8ToGbk(text).size(), kHugeText);
  }
  EXPECT_LT(testing::ResidentKb() - before, kAllowedGrowthKb);
}

TEST(Utf16Test, HoldsLittleEndianUnitsWithTerminatingZero) {
  EXPECT_EQ(TextToUtf16("A\xE8\xB4\xB4"), "A\0\x34\x8D\0\0"s);  // A 贴 (U+8D34)
  EXPECT_EQ(TextToUtf16("\xCC\xF9", kCodePageGbk), "\x34\x8D\0\0"s);
  EXPECT_EQ(TextToUtf16(""), "\0\0"s);
  EXPECT_EQ(Utf16ToText("A\0\x34\x8D\0\0"s), "A\xCC\xF9");
  EXPECT_EQ(Utf16ToText("A\0\x34\x8D\0\0"s, kCodePageUtf8), "A\xE8\xB4\xB4");
  EXPECT_EQ(Utf16ToText("A\0\0\0B\0"s), "A");
  EXPECT_EQ(Utf16ToText(""), "");
}

TEST(GbkRoundTripTest, EveryTwoByteCharacterSurvivesUtf16) {
  int checked = 0;
  std::string failures;
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    for (int trail = 0x40; trail <= 0xFE; ++trail) {
      if (trail == 0x7F) continue;
      const std::string bytes{static_cast<char>(lead), static_cast<char>(trail)};
      std::u16string units = GbkToUtf16(bytes);
      if (units.size() != 1 || units[0] == u'\uFFFD' || units[0] == u'\x1A') continue;
      ++checked;
      if (Utf16ToGbk(units) != bytes && failures.size() < 200) {
        failures += NumberToText(lead * 256 + trail) + " ";
      }
    }
  }
  EXPECT_EQ(failures, "");
  EXPECT_GT(checked, 21000);  // GBK assigns 21,886 two-byte characters
}

}  // namespace
}  // namespace velkaro
