/*
 * Checks two functions that cut text at markers: TextBetween takes what stands between two of
 * them, TextBefore what stands ahead of one. Each table row becomes a test named by its first
 * field, so names must be unique within a table and hold only letters, digits and underscores.
 * Positions are bytes counted from 1, and a start below 1 counts as 1. A marker that is not found
 * gives an empty result, not the rest of the text.
 */
#include "text/slicing.h"

#include <gtest/gtest.h>

namespace velkaro {
namespace {

// In a marker these bytes match a double quote: the QuotePlaceholder row finds NAME between real
// quotes.
const std::string kQuote = "#\xD2\xFD\xBA\xC5";  // "#引号" in GBK

struct BetweenCase {
  std::string name;
  std::string text, left, right;
  int start;
  // Runs opposite to BeforeCase::ignoreCase: false folds case here but asks for an exact match
  // there.
  bool caseSensitive;
  std::string expected;
};

class TextBetweenTest : public ::testing::TestWithParam<BetweenCase> {};

TEST_P(TextBetweenTest, CutsBetweenMarkers) {
  const BetweenCase& c = GetParam();
  EXPECT_EQ(TextBetween(c.text, c.left, c.right, c.start, c.caseSensitive), c.expected);
}

// The start applies twice, first to the text and then to what follows the left marker. In
// "xxx[a]b]" with start 4 the left marker is at 4, the rest is "a]b]", and searching that from its
// byte 4 passes the "]" at 2, giving "a]b".
INSTANTIATE_TEST_SUITE_P(
    Cases, TextBetweenTest,
    ::testing::Values(BetweenCase{"UserAgentAnyCase", "Accept: x\r\nuser-agent: Bot/1\r\n",
                                  "User-Agent:", "\r\n", 1, false, " Bot/1"},
                      BetweenCase{"CaseSensitiveMisses", "user-agent: Bot\r\n",
                                  "User-Agent:", "\r\n", 1, true, ""},
                      BetweenCase{"AdjacentMarkers", "a[]b", "[", "]", 1, false, ""},
                      BetweenCase{"RightMissing", "a[b", "[", "]", 1, false, ""},
                      BetweenCase{"LeftMissing", "ab]", "[", "]", 1, false, ""},
                      BetweenCase{"EmptyRightMarker", "a[b]", "[", "", 1, false, ""},
                      BetweenCase{"EmptyLeftMarker", "ab]c]", "", "]", 1, false, "ab"},
                      BetweenCase{"QuotePlaceholder", "<a username=\"NAME\">", "username=" + kQuote,
                                  kQuote, 1, false, "NAME"},
                      BetweenCase{"RightSearchedFromStartInsideRest", "xxx[a]b]", "[", "]", 4,
                                  false, "a]b"},
                      BetweenCase{"StartBelowOne", "[a]", "[", "]", -3, false, "a"},
                      BetweenCase{"StartPastEnd", "[a]", "[", "]", 9, false, ""},
                      BetweenCase{"DoubleByteBeforeMarker",
                                  "\x81["
                                  "[x]",
                                  "[", "]", 1, false, "x"}),
    [](const auto& info) { return info.param.name; });

struct BeforeCase {
  std::string name;
  std::string text, delimiter;
  int start;
  bool ignoreCase;
  std::string expected;
};

class TextBeforeTest : public ::testing::TestWithParam<BeforeCase> {};

TEST_P(TextBeforeTest, CutsBeforeDelimiter) {
  const BeforeCase& c = GetParam();
  EXPECT_EQ(TextBefore(c.text, c.delimiter, c.start, c.ignoreCase), c.expected);
}

// The start moves only the search, not the cut: "a;b;c" from 3 finds the ";" at 4 and returns
// "a;b" from the first byte on. One literal is split after \x5C because the following "a" would be
// read as another hex digit.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextBeforeTest,
    ::testing::Values(BeforeCase{"Cookie", "sid=1; Path=/", ";", 1, false, "sid=1"},
                      BeforeCase{"NoDelimiter", "sid=1", ";", 1, false, ""},
                      BeforeCase{"DelimiterFirst", ";sid=1", ";", 1, false, ""},
                      BeforeCase{"StartPastEarlierDelimiter", "a;b;c", ";", 3, false, "a;b"},
                      BeforeCase{"StartZeroMeansOne", "a;b", ";", 0, false, "a"},
                      BeforeCase{"CaseSensitiveByDefault", "aXbx", "x", 1, false, "aXb"},
                      BeforeCase{"IgnoreCase", "aXbx", "x", 1, true, "a"},
                      BeforeCase{"TrailByteIsNotDelimiter",
                                 "\xD5\x5C"
                                 "a\\b",
                                 "\\", 1, false,
                                 "\xD5\x5C"
                                 "a"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace velkaro
