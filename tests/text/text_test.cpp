/*
 * Pins down the byte-string helpers: searching, replacing, slicing, number conversion and
 * comparison. Texts are GBK bytes, where the second byte of a character can equal an ASCII letter
 * or backslash, so many rows check that such a byte is not taken for a character of its own.
 * Positions count bytes from 1. Most helpers are tested through tables whose rows become named
 * tests; comparison and truncation have plain tests.
 */
#include "text/text.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

namespace velkaro {
namespace {

using namespace std::string_literals;

// GBK characters whose second byte looks like ASCII: 0x81 0x41 (trail 'A'),
// 0x81 0x61 (trail 'a') and 0xD5 0x5C (trail backslash).
const std::string kTrailA = "\x81\x41";
const std::string kTrailLowerA = "\x81\x61";
const std::string kTrailBackslash = "\xD5\x5C";

// Start and expected are byte positions counted from 1, and -1 means not found. A result counts
// from the beginning of the text, not from the start given.
struct FindCase {
  std::string name;
  std::string text, sub;
  int start;
  bool ignoreCase;
  int expected;
};

class FindTextTest : public ::testing::TestWithParam<FindCase> {};

TEST_P(FindTextTest, FindsAtCharacterBoundaries) {
  const FindCase& c = GetParam();
  EXPECT_EQ(FindText(c.text, c.sub, c.start, c.ignoreCase), c.expected);
}

// Character boundaries are worked out from the start position, not from the beginning of the text.
// The bytes 81 41 41 searched for "A" from 1 give 3, because 81 41 is one character; from 2 the
// same 41 stands alone and gives 2. An empty sub gives 1 wherever the search starts, as long as a
// byte is left there.
INSTANTIATE_TEST_SUITE_P(
    Cases, FindTextTest,
    ::testing::Values(FindCase{"Plain", "abcabc", "abc", 1, false, 1},
                      FindCase{"FromStart", "abcabc", "abc", 2, false, 4},
                      FindCase{"StartBelowOneMeansOne", "abc", "a", -5, false, 1},
                      FindCase{"StartPastEnd", "abc", "a", 4, false, -1},
                      FindCase{"Missing", "abc", "d", 1, false, -1},
                      FindCase{"CaseExactByDefault", "ABC", "b", 1, false, -1},
                      FindCase{"IgnoreCaseFoldsAscii", "ABC", "b", 1, true, 2},
                      FindCase{"TrailByteIsNotALetter", kTrailA + "A", "A", 1, false, 3},
                      FindCase{"TrailByteIsNotFoldedMatch", kTrailLowerA + "a", "A", 1, true, 3},
                      FindCase{"TrailByteIsNotABackslash", kTrailBackslash + "\\", "\\", 1, false,
                               3},
                      FindCase{"OnlyTrailByteMatches", kTrailBackslash, "\\", 1, false, -1},
                      FindCase{"BoundariesCountFromStart", kTrailA + "A", "A", 2, false, 2},
                      FindCase{"DoubleByteSub", "x" + kTrailA + kTrailA, kTrailA, 3, false, 4},
                      FindCase{"EmptySubWithBytesLeft", "abc", "", 3, false, 1},
                      FindCase{"EmptySubPastEnd", "abc", "", 4, false, -1},
                      FindCase{"EmptyText", "", "a", 1, false, -1}),
    [](const auto& info) { return info.param.name; });

struct ReplaceCase {
  std::string name;
  std::string text, sub, replacement;
  // A count of -1 replaces every match and 0 replaces none.
  int start, count;
  // The opposite sense of FindCase::ignoreCase: true asks for an exact match here.
  bool caseSensitive;
  std::string expected;
};

class ReplaceSubtextTest : public ::testing::TestWithParam<ReplaceCase> {};

TEST_P(ReplaceSubtextTest, ReplacesAtCharacterBoundaries) {
  const ReplaceCase& c = GetParam();
  EXPECT_EQ(ReplaceSubtext(c.text, c.sub, c.replacement, c.start, c.count, c.caseSensitive),
            c.expected);
}

// A start past the first match leaves that match alone and keeps the bytes before it: "aXbXc" from
// 3 loses only the X at 4. Matches do not overlap, so in "aaa" the first "aa" becomes "b" and the
// single "a" left over stays. An empty sub matches nothing here, unlike in FindText.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReplaceSubtextTest,
    ::testing::Values(
        ReplaceCase{"All", "aXbXc", "X", "--", 1, -1, true, "a--b--c"},
        ReplaceCase{"CountOne", "aXbXc", "X", "--", 1, 1, true, "a--bXc"},
        ReplaceCase{"FromStartKeepsBytesBefore", "aXbXc", "X", "", 3, -1, true, "aXbc"},
        ReplaceCase{"ResumesAfterReplacement", "aaa", "aa", "b", 1, -1, true, "ba"},
        ReplaceCase{"WithoutCase", "aXbx", "x", "y", 1, -1, false, "ayby"},
        ReplaceCase{"CaseSensitive", "aXbx", "x", "y", 1, -1, true, "aXby"},
        ReplaceCase{"TrailByteUntouched", kTrailA + "A", "A", "b", 1, -1, true, kTrailA + "b"},
        ReplaceCase{"TrailBackslashUntouched", kTrailBackslash + "\\", "\\", "/", 1, -1, true,
                    kTrailBackslash + "/"},
        ReplaceCase{"EmptySubUnchanged", "abc", "", "x", 1, -1, true, "abc"},
        ReplaceCase{"CountZeroUnchanged", "abc", "b", "x", 1, 0, true, "abc"},
        ReplaceCase{"StartPastEndUnchanged", "abc", "b", "x", 4, -1, true, "abc"},
        ReplaceCase{"EmptyTextUnchanged", "", "b", "x", 1, -1, true, ""}),
    [](const auto& info) { return info.param.name; });

// Holds a result already computed: the helpers run while the table is built, before the test body.
// A crash in one of them therefore does not show up as the failure of its named row.
struct SliceCase {
  std::string name;
  std::string actual, expected;
};

class SliceTest : public ::testing::TestWithParam<SliceCase> {};

// Compares std::string values, so length and embedded zero bytes count.
TEST_P(SliceTest, ClampsCountsAndPositions) {
  EXPECT_EQ(GetParam().actual, GetParam().expected);
}

// Limits differ between the helpers. ReplaceAt pulls its position into range, so -3 acts as 1 and
// 99 appends, while MidText gives nothing for a start of 0 or past the end. A negative count acts
// as 0, which turns ReplaceAt into an insertion. Literals with a zero byte inside need the s
// suffix, since a plain literal would end at the zero when made into a string; BytesToText stops
// there by design, LeftBytes does not.
INSTANTIATE_TEST_SUITE_P(
    Cases, SliceTest,
    ::testing::Values(
        SliceCase{"ReplaceAtMiddle", ReplaceAt("abcdef", 2, 3, "X"), "aXef"},
        SliceCase{"ReplaceAtPosClampedLow", ReplaceAt("abc", -3, 1, "X"), "Xbc"},
        SliceCase{"ReplaceAtPosPastEndAppends", ReplaceAt("abc", 99, 5, "X"), "abcX"},
        SliceCase{"ReplaceAtCountClamped", ReplaceAt("abc", 2, 99), "a"},
        SliceCase{"ReplaceAtNegativeCountInserts", ReplaceAt("abc", 2, -1, "X"), "aXbc"},
        SliceCase{"LeftText", LeftText("abc", 2), "ab"},
        SliceCase{"LeftTextTooLong", LeftText("abc", 9), "abc"},
        SliceCase{"LeftTextNegative", LeftText("abc", -1), ""},
        SliceCase{"RightText", RightText("abc", 2), "bc"},
        SliceCase{"RightTextTooLong", RightText("abc", 9), "abc"},
        SliceCase{"RightTextZero", RightText("abc", 0), ""},
        SliceCase{"MidText", MidText("abcdef", 2, 3), "bcd"},
        SliceCase{"MidTextRunsOut", MidText("abcdef", 5, 9), "ef"},
        SliceCase{"MidTextStartZero", MidText("abc", 0, 2), ""},
        SliceCase{"MidTextStartPastEnd", MidText("abc", 4, 1), ""},
        SliceCase{"TrimAsciiAndFullWidth", TrimBlanks("\xA1\xA1 a b \xA1\xA1 "), "a b"},
        SliceCase{"TrimKeepsTabsAndBreaks", TrimBlanks(" \ta\r\n "), "\ta\r\n"},
        SliceCase{"TrimEmpty", TrimBlanks(""), ""},
        SliceCase{"ToLowerAscii", ToLower("AbC1"), "abc1"},
        SliceCase{"ToLowerSkipsTrailBytes", ToLower(kTrailA + "A"), kTrailA + "a"},
        SliceCase{"ToLowerEmpty", ToLower(""), ""},
        SliceCase{"ConcatInOrder", Concat({"a", "", "bc", "d"}), "abcd"},
        SliceCase{"NumberToTextNegative", NumberToText(-42), "-42"},
        SliceCase{"NumberToTextZero", NumberToText(0), "0"},
        SliceCase{"BoolTrue", BoolToText(true), "\xD5\xE6"},
        SliceCase{"BoolFalse", BoolToText(false), "\xBC\xD9"},
        SliceCase{"BytesToTextStopsAtZero", BytesToText("ab\0cd"s), "ab"},
        SliceCase{"TextToBytesKeepsAll", TextToBytes("ab"), "ab"},
        SliceCase{"HexTen", HexText(10), "A"}, SliceCase{"HexByte", HexText(0xCC), "CC"},
        SliceCase{"HexZero", HexText(0), "0"},
        SliceCase{"CharFromCode", CharFromCode(0xCC), "\xCC"},
        SliceCase{"CharFromCodeZero", CharFromCode(0), ""},
        SliceCase{"BlankText", BlankText(3), "   "},
        SliceCase{"BlankTextNegative", BlankText(-1), ""},
        SliceCase{"ZeroBytes", ZeroBytes(2), "\0\0"s},
        SliceCase{"LeftBytesKeepsZeros", LeftBytes("a\0b"s, 2), "a\0"s},
        SliceCase{"LeftBytesClamped", LeftBytes("ab", 9), "ab"}),
    [](const auto& info) { return info.param.name; });

struct NumberCase {
  std::string name;
  std::string text;
  double expected;
};

class TextToNumberTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(TextToNumberTest, ReadsLeadingNumber) {
  EXPECT_DOUBLE_EQ(TextToNumber(GetParam().text), GetParam().expected);
}

// A full-width character in GBK is A3 followed by the ASCII code plus 0x80, so A3 AD, A3 B1, A3
// AE, A3 B5 read as -1.5. In the last row A3 is the second byte of 81 A3, so the B1 after it is no
// digit and the result is 0; pairing A3 with B1 would give 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextToNumberTest,
    ::testing::Values(
        NumberCase{"Plain", "8080", 8080}, NumberCase{"LeadingBlanksAndTail", "  3.5x", 3.5},
        NumberCase{"FullWidthDigits", "\xA3\xB1\xA3\xB2", 12},
        NumberCase{"FullWidthSpaceThenDigit",
                   "\xA1\xA1"
                   "7",
                   7},
        NumberCase{"FullWidthMinusAndPoint", "\xA3\xAD\xA3\xB1\xA3\xAE\xA3\xB5", -1.5},
        NumberCase{"Exponent", "1e3", 1000}, NumberCase{"NoNumber", "abc", 0},
        NumberCase{"Empty", "", 0}, NumberCase{"TrailByteA3IsNotFullWidth", "\x81\xA3\xB1", 0}),
    [](const auto& info) { return info.param.name; });

// The result is exactly -1, 0 or 1, so callers may compare it with those values.
TEST(CompareTextTest, OrdersByUnsignedBytesAndPrefix) {
  EXPECT_EQ(CompareText("abc", "abc"), 0);
  EXPECT_EQ(CompareText("ab", "abc"), -1);
  EXPECT_EQ(CompareText("abd", "abc"), 1);
  EXPECT_EQ(CompareText("\x81", "a"), 1);  // unsigned: 0x81 sorts after 'a'
  // Capitals sort first: 'H' is 0x48 and 'h' is 0x68. Passing false as the third argument folds
  // the case, which makes the two equal.
  EXPECT_EQ(CompareText("HTTP://", "http://"), -1);
  EXPECT_EQ(CompareText("HTTP://", "http://", false), 0);
  EXPECT_TRUE(BytesEqual("a\0b"s, "a\0b"s));
  // The only difference lies behind the zero byte, so a comparison that stopped there would call
  // these equal.
  EXPECT_FALSE(BytesEqual("a\0b"s, "a\0c"s));
}

// In C++, converting a double outside the range of int is undefined, and so is converting NaN.
// These inputs need answers of their own: the nearest limit for large values and infinity, 0 for
// NaN.
TEST(TruncateToInt32Test, ClampsAndTruncatesTowardZero) {
  EXPECT_EQ(TruncateToInt32(-3.9), -3);
  EXPECT_EQ(TruncateToInt32(3.9), 3);
  EXPECT_EQ(TruncateToInt32(1e20), INT_MAX);
  EXPECT_EQ(TruncateToInt32(-std::numeric_limits<double>::infinity()), INT_MIN);
  EXPECT_EQ(TruncateToInt32(std::nan("")), 0);
}

}  // namespace
}  // namespace velkaro
