/*
 * Pins down which matches and groups a RegexObject reports, where they lie in the text, what a
 * replacement gives and what remains after a failure. A search comes first and leaves its results
 * in the object; counts, texts, positions and replacements are then read from them, with match and
 * group numbers starting at 1. Text goes in and out as GBK bytes while offsets are counted in
 * UTF-16 units, and several cases exist because the two differ. The tables use a new object per
 * case; the single tests cover reuse, copying and searches that run too long.
 */
#include "regex/regex_object.h"

#include <gtest/gtest.h>

#include <chrono>

#include "run/member_pattern.h"

namespace velkaro {
namespace {

// The cases rely on this pattern having two groups, the second being the name before the closing
// tag.
const std::string kProgramPattern = kMemberPattern;
// Two bytes but one UTF-16 unit, so byte and unit offsets part after it; the position cases depend
// on that.
const std::string kTie = "\xCC\xF9";  // 贴 in GBK

std::vector<std::string> AllMatches(const RegexObject& regex) {
  std::vector<std::string> out;
  for (int j = 1; j <= regex.MatchCount(); ++j) out.push_back(regex.MatchText(j));
  return out;
}

struct SearchCase {
  std::string name;
  std::string pattern, text;
  // An empty option leaves the choice to Search. The cases show that it then ignores case, lets ^
  // and $ match at line feeds, and finds more than the first match.
  std::optional<bool> caseSensitive, multiline, global;
  std::vector<std::string> expected;
};

class SearchSemanticsTest : public ::testing::TestWithParam<SearchCase> {};

TEST_P(SearchSemanticsTest, FindsTheExpectedMatches) {
  const SearchCase& c = GetParam();
  RegexObject regex;
  // Search reports whether it ran, not whether it found something, so this also holds where no
  // matches are expected.
  ASSERT_TRUE(regex.Search(c.pattern, c.text, c.caseSensitive, c.multiline, c.global));
  EXPECT_EQ(AllMatches(regex), c.expected);
}

const std::nullopt_t kDefault = std::nullopt;

// After an empty match the search moves on one unit: x* on "axb" gives "" at 0, "x" at 1, "" at 2
// and "" at the end, 3. Matches do not overlap, so "aa" in "aaaaa" is found at 0 and 2. In
// multiline mode ^ also matches after a final line feed: in "a\nb\n" at 0, 2 and 4. The literal in
// DigitIsAscii is split before its 3 because a hex escape takes in the hex digits that follow it.
INSTANTIATE_TEST_SUITE_P(
    Cases, SearchSemanticsTest,
    ::testing::Values(
        SearchCase{
            "LazyQuantifier", "a(.*?)b", "a1b a2b", kDefault, kDefault, kDefault, {"a1b", "a2b"}},
        SearchCase{
            "GreedyForContrast", "a(.*)b", "a1b a2b", kDefault, kDefault, kDefault, {"a1b a2b"}},
        SearchCase{
            "GlobalNonOverlapping", "aa", "aaaaa", kDefault, kDefault, kDefault, {"aa", "aa"}},
        SearchCase{"NotGlobalFirstOnly", "aa", "aaaaa", kDefault, kDefault, false, {"aa"}},
        SearchCase{
            "EmptyMatchStepsOneUnit", "x*", "axb", kDefault, kDefault, kDefault, {"", "x", "", ""}},
        SearchCase{"IgnoreCaseByDefault",
                   "USERNAME",
                   "username",
                   kDefault,
                   kDefault,
                   kDefault,
                   {"username"}},
        SearchCase{"CaseSensitive", "USERNAME", "username", true, kDefault, kDefault, {}},
        SearchCase{"MultilineCaretByDefault", "^b", "a\nb", kDefault, kDefault, kDefault, {"b"}},
        SearchCase{"NotMultilineCaret", "^b", "a\nb", kDefault, false, kDefault, {}},
        SearchCase{"MultilineDollar", "a$", "a\nb", kDefault, kDefault, kDefault, {"a"}},
        SearchCase{"DollarOnlyAtVeryEnd", "b$", "a\nb\n", kDefault, false, kDefault, {}},
        SearchCase{"CarriageReturnIsNotALineEnd", "a$", "a\r\nb", kDefault, kDefault, kDefault, {}},
        SearchCase{
            "DotMatchesCarriageReturn", "a.b", "a\rb", kDefault, kDefault, kDefault, {"a\rb"}},
        SearchCase{"DotStopsAtLineFeed", "a.b", "a\nb", kDefault, kDefault, kDefault, {}},
        SearchCase{"DigitIsAscii",
                   "\\d+",
                   "\xA3\xB1\xA3\xB2"
                   "3",
                   kDefault,
                   kDefault,
                   kDefault,
                   {"3"}},
        SearchCase{"WordIsAscii", "\\w+", kTie + "ab_1", kDefault, kDefault, kDefault, {"ab_1"}},
        SearchCase{"GreekLettersFoldCase",
                   "\xA6\xC1",
                   "\xA6\xA1",
                   kDefault,
                   kDefault,
                   kDefault,
                   {"\xA6\xA1"}},
        SearchCase{"ChineseMatchesAsOneUnit",
                   "." + kTie,
                   "a" + kTie,
                   kDefault,
                   kDefault,
                   kDefault,
                   {"a" + kTie}},
        SearchCase{"UnicodeEscape", "\\u8D34", "x" + kTie, kDefault, kDefault, kDefault, {kTie}},
        SearchCase{"HexEscape", "\\x41", "zA", true, kDefault, kDefault, {"A"}},
        SearchCase{"NoMatchIsStillASearch", "zzz", "abc", kDefault, kDefault, kDefault, {}},
        SearchCase{
            "CaretAfterAFinalLineFeed", "^", "a\nb\n", kDefault, kDefault, kDefault, {"", "", ""}},
        SearchCase{"WholeLinesUpToAFinalLineFeed",
                   "^.*$",
                   "ab\ncd\n",
                   kDefault,
                   kDefault,
                   kDefault,
                   {"ab", "cd", ""}},
        SearchCase{"NoCaretAfterAFinalLineFeedWhenNotMultiline",
                   "^",
                   "a\n",
                   kDefault,
                   false,
                   kDefault,
                   {""}},
        SearchCase{"UnsetBackreferenceMatchesEmpty",
                   "(a)?b\\1",
                   "b aba",
                   kDefault,
                   kDefault,
                   kDefault,
                   {"b", "aba"}},
        SearchCase{"OptionalQuoteBackreference",
                   "([\"'])?\\w+\\1",
                   "'a' b",
                   kDefault,
                   kDefault,
                   kDefault,
                   {"'a'", "b"}},
        SearchCase{"VerticalTabEscapeIsNotALineFeed",
                   "a\\vb",
                   "a\nb a\vb a\rb",
                   kDefault,
                   kDefault,
                   kDefault,
                   {"a\vb"}},
        SearchCase{"VerticalTabEscapeInAClass",
                   "a[\\v]b",
                   "a\nb a\vb",
                   kDefault,
                   kDefault,
                   kDefault,
                   {"a\vb"}},
        SearchCase{"EscapedBackslashBeforeV",
                   "a\\\\v",
                   "a\\v a\v",
                   kDefault,
                   kDefault,
                   kDefault,
                   {"a\\v"}},
        SearchCase{
            "QuotedVStaysLiteral", "\\Q\\v\\E", "\v \\v", kDefault, kDefault, kDefault, {"\\v"}}),
    [](const auto& info) { return info.param.name; });

struct GroupCase {
  std::string name;
  std::string pattern, text;
  int matchIndex, groupIndex;
  std::string expected;
};

class SubMatchTest : public ::testing::TestWithParam<GroupCase> {};

TEST_P(SubMatchTest, GivesTheGroupText) {
  const GroupCase& c = GetParam();
  RegexObject regex;
  ASSERT_TRUE(regex.Search(c.pattern, c.text));
  EXPECT_EQ(regex.SubMatchText(c.matchIndex, c.groupIndex), c.expected);
}

// Groups are numbered by their opening parenthesis: ((a)(b)) on "ab" gives "ab", "a" and "b" for
// 1, 2 and 3. An empty text can mean a group that matched nothing, one that took no part, or an
// index out of range; the text alone does not tell which.
INSTANTIATE_TEST_SUITE_P(
    Cases, SubMatchTest,
    ::testing::Values(
        GroupCase{"NumberedByOpeningParenthesis", "((a)(b))", "ab", 1, 1, "ab"},
        GroupCase{"InnerFirst", "((a)(b))", "ab", 1, 2, "a"},
        GroupCase{"InnerSecond", "((a)(b))", "ab", 1, 3, "b"},
        GroupCase{"GroupThatTookNoPart", "(a)|(b)", "b", 1, 1, ""},
        GroupCase{"GroupThatTookPart", "(a)|(b)", "b", 1, 2, "b"},
        GroupCase{"ProgramPatternName", kProgramPattern,
                  "<a username=\"x\">" + kTie + "</a><a username=\"y\">B</a>", 2, 2, "B"},
        GroupCase{"ProgramPatternGbkName", kProgramPattern, "<a username=\"x\">" + kTie + "</a>", 1,
                  2, kTie},
        GroupCase{"CapitalAttribute", kProgramPattern, "<a USERNAME=\"x\">N</a>", 1, 2, "N"},
        GroupCase{"EmptyName", kProgramPattern, "<a username=\"\"></a>", 1, 2, ""},
        GroupCase{"CarriageReturnInName", kProgramPattern, "username=\"x\">a\rb</a>", 1, 2, "a\rb"},
        GroupCase{"MatchIndexZero", "(a)", "a", 0, 1, ""},
        GroupCase{"MatchIndexPastCount", "(a)", "a", 2, 1, ""},
        GroupCase{"GroupIndexPastCount", kProgramPattern, "username=\"x\">y</a>", 1, 3, ""},
        GroupCase{"GroupIndexZero", "(a)", "a", 1, 0, ""}),
    [](const auto& info) { return info.param.name; });

TEST(RegexObjectTest, LineFeedInsideANameIsNotMatched) {
  RegexObject regex;
  // The search runs but the name part of the pattern stops at a line feed; a carriage return,
  // tested above, is let through.
  ASSERT_TRUE(regex.Search(kProgramPattern, "username=\"x\">a\nb</a>"));
  EXPECT_EQ(regex.MatchCount(), 0);
}

// The count comes from the matches, not from the pattern: the same pattern gives 2 after a match
// and 0 without one.
TEST(RegexObjectTest, SubMatchCountFollowsTheFirstMatch) {
  RegexObject regex;
  ASSERT_TRUE(regex.Search(kProgramPattern, "username=\"x\">y</a>"));
  EXPECT_EQ(regex.SubMatchCount(), 2);
  ASSERT_TRUE(regex.Search(kProgramPattern, "no members here"));
  EXPECT_EQ(regex.MatchCount(), 0);
  EXPECT_EQ(regex.SubMatchCount(), 0);
}

TEST(RegexObjectTest, MalformedPatternFailsButKeepsThePattern) {
  RegexObject regex;
  ASSERT_TRUE(regex.Search("(a)", "a"));
  EXPECT_FALSE(regex.Search("(abc", "abc"));
  EXPECT_EQ(regex.MatchCount(), 0);
  EXPECT_EQ(regex.SubMatchCount(), 0);
  EXPECT_EQ(regex.MatchText(1), "");
  // The pattern is stored even though it did not compile, while the results of the earlier search
  // are gone.
  EXPECT_EQ(regex.GetPattern(), "(abc");
}

TEST(RegexObjectTest, BeforeAnySearchEverythingIsEmpty) {
  RegexObject regex;
  EXPECT_EQ(regex.MatchCount(), 0);
  EXPECT_EQ(regex.SubMatchCount(), 0);
  EXPECT_EQ(regex.GetPattern(), "");
  EXPECT_EQ(regex.Replace("x"), "");
  // Starts at a value the call must overwrite; -2 means not found, here because there is no text
  // yet.
  int position = 7;
  EXPECT_EQ(regex.MatchText(1, &position), "");
  EXPECT_EQ(position, -2);
}

struct ReplaceCase {
  std::string name;
  std::string pattern, text;
  std::optional<bool> global;
  std::string replacement, expected;
};

class ReplaceTest : public ::testing::TestWithParam<ReplaceCase> {};

TEST_P(ReplaceTest, UsesTheLastSearchOverItsText) {
  const ReplaceCase& c = GetParam();
  RegexObject regex;
  // The result is not asserted because MalformedPattern fails here on purpose; Replace must then
  // give an empty string, not the text.
  regex.Search(c.pattern, c.text, std::nullopt, std::nullopt, c.global);
  EXPECT_EQ(regex.Replace(c.replacement), c.expected);
}

// Replace has to step over empty matches as Search does. |a on "a" takes the empty branch at 0,
// copies the letter and matches empty again at the end, giving "-a-". Around a GBK character the
// step covers both bytes, so the character comes out whole.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReplaceTest,
    ::testing::Values(
        ReplaceCase{"GroupReferences", "(\\w+)@(\\w+)", "a@b c@d", true, "$2@$1", "b@a d@c"},
        ReplaceCase{"FirstOnlyWhenNotGlobal", "(\\w+)@(\\w+)", "a@b c@d", false, "$2@$1",
                    "b@a c@d"},
        ReplaceCase{"IgnoresCase", "X", "axAx", true, "-", "a-A-"},
        ReplaceCase{"GbkText", kTie, "a" + kTie + "b", true, "[$0]", "a[" + kTie + "]b"},
        ReplaceCase{"UnsetGroupIsEmpty", "(a)|(b)", "b", true, "<$1>", "<>"},
        ReplaceCase{"MalformedPattern", "(a", "a", true, "x", ""},
        ReplaceCase{"EmptyAlternativeStepsLikeSearch", "|a", "a", true, "-", "-a-"},
        ReplaceCase{"LazyEmptyMatchesStepLikeSearch", "a*?", "aa", true, "-", "-a-a-"},
        ReplaceCase{"EmptyMatchesAroundGbk", "x*", kTie, true, "-", "-" + kTie + "-"},
        ReplaceCase{"CaretAfterAFinalLineFeed", "^", "a\nb\n", true, ">", ">a\n>b\n>"},
        ReplaceCase{"UnsetBackreference", "(a)?b\\1", "b aba", true, "[$0]", "[b] [aba]"}),
    [](const auto& info) { return info.param.name; });

struct PositionCase {
  std::string name;
  std::string pattern, text;
  int matchIndex, groupIndex;  // groupIndex 0: the whole match
  int expected;
};

class PositionTest : public ::testing::TestWithParam<PositionCase> {};

TEST_P(PositionTest, ScansTheGbkTextFromTheUtf16Offset) {
  const PositionCase& c = GetParam();
  RegexObject regex;
  regex.Search(c.pattern, c.text);
  // No case expects 99, so a call that left the position unwritten would fail.
  int position = 99;
  if (c.groupIndex == 0) {
    (void)regex.MatchText(c.matchIndex, &position);
  } else {
    (void)regex.SubMatchText(c.matchIndex, c.groupIndex, &position);
  }
  EXPECT_EQ(position, c.expected);
}

// The expected values fit a scan for the match's text that starts one byte before its UTF-16
// offset, or at 0. So the second "a" of "aa", at offset 1, is found at 0. In
// ScanStartsOnATrailByteAndMissesIt z has unit offset 2 but byte offset 4: the scan starts at byte
// 1, pairs bytes from there, takes z as the second half of a pair and gives -2. A rejected index
// looks for an empty text, found at 0 unless the subject is empty too.
INSTANTIATE_TEST_SUITE_P(
    Cases, PositionTest,
    ::testing::Values(PositionCase{"SingleByteText", "b", "abcb", 2, 0, 3},
                      PositionCase{"SecondOfAdjacentSameLetters", "a", "aa", 2, 0, 0},
                      PositionCase{"AfterOneDoubleByteCharacter", "a", kTie + "a", 1, 0, 2},
                      PositionCase{"ScanStartsOnALeadByte", "a", "x" + kTie + "a", 1, 0, 3},
                      PositionCase{"ScanStartsOnATrailByteAndMissesIt", "z", kTie + kTie + "z", 1,
                                   0, -2},
                      PositionCase{"EmptyMatchWithBytesLeft", "x*", "ab", 1, 0, 0},
                      PositionCase{"GroupTextEarlierInTheMatch", "a(a)", "aa", 1, 1, 0},
                      PositionCase{"RejectedMatchIndex", "a", "a", 5, 0, 0},
                      PositionCase{"RejectedMatchIndexEmptyText", "a", "", 1, 0, -2},
                      PositionCase{"CaseFollowsTheSearch", "B", "ab", 1, 0, 1}),
    [](const auto& info) { return info.param.name; });

TEST(RegexObjectTest, CopySharesResultsUntilEitherSearchesAgain) {
  RegexObject source;
  ASSERT_TRUE(source.Search("(\\d)", "a1b2"));
  RegexObject copy = source.Copy();
  EXPECT_EQ(copy.MatchCount(), 2);
  EXPECT_EQ(copy.SubMatchText(2, 1), "2");
  // A new search gives the source results of its own; the copy keeps the old matches, pattern and
  // text, so its Replace still works on "a1b2".
  ASSERT_TRUE(source.Search("x", "xyz"));
  EXPECT_EQ(source.MatchCount(), 1);
  EXPECT_EQ(copy.MatchCount(), 2);
  EXPECT_EQ(copy.GetPattern(), "(\\d)");
  EXPECT_EQ(copy.Replace("<$1>"), "a<1>b<2>");
  copy.Release();
  EXPECT_EQ(copy.MatchCount(), 0);
  EXPECT_EQ(source.MatchText(1), "x");
}

TEST(RegexObjectTest, SecondSearchReplacesTheFirstEntirely) {
  RegexObject regex;
  ASSERT_TRUE(regex.Search("(a)(b)", "ab ab ab"));
  // Goes from three matches with two groups to one match with none, so leftovers would show in a
  // count.
  ASSERT_TRUE(regex.Search("c", "c", true, false, false));
  EXPECT_EQ(regex.MatchCount(), 1);
  EXPECT_EQ(regex.SubMatchCount(), 0);
  EXPECT_EQ(regex.Replace("d"), "d");
}

double SecondsFor(const std::function<void()>& work) {
  auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Each repetition is 19 bytes, so about 15,790 openings stand before the one closing tag, and the
// line feed in front of that tag keeps them from reaching it.
TEST(RegexObjectTest, PathologicalPageEndsQuickly) {
  std::string page;
  while (page.size() < 300'000) page += "<a username=\"ab\">cd";
  page += "\n</a>";
  RegexObject regex;
  bool ran = true;
  EXPECT_LT(SecondsFor([&] { ran = regex.Search(kProgramPattern, page); }), 5.0);
  // Either ending is accepted, finishing without a match or giving up with false; what counts is
  // the time.
  if (ran) {
    EXPECT_EQ(regex.MatchCount(), 0);
  }
}

TEST(RegexObjectTest, SearchThatHitsTheMatchLimitFailsLikeARejectedOne) {
  // Forty letters can be shared out among the repetitions of (a+)+ in 2^39 ways, and each fails at
  // the c.
  const std::string text = std::string(40, 'a') + "cb";  // a "b" to look for, after a dead end
  RegexObject regex;
  bool ran = true;
  EXPECT_LT(SecondsFor([&] { ran = regex.Search("(a+)+b", text); }), 5.0);
  EXPECT_FALSE(ran);
  EXPECT_EQ(regex.MatchCount(), 0);
  EXPECT_EQ(regex.GetPattern(), "(a+)+b");
}

TEST(RegexObjectTest, MatchLimitKeepsTheMatchesFoundBeforeIt) {
  // Two quick matches, then a run of "a" with no "b" after it, on which
  // the nested quantifier backtracks until the match limit ends the search.
  const std::string text = "1ab 2aab " + std::string(40, 'a') + "c 3ab";
  RegexObject regex;
  bool ran = false;
  EXPECT_LT(SecondsFor([&] { ran = regex.Search("(a+)+b", text); }), 5.0);
  // True although the limit was hit, since two matches were already found. The "3ab" is not
  // reported, so true does not promise that the whole text was searched.
  EXPECT_TRUE(ran);
  EXPECT_EQ(AllMatches(regex), (std::vector<std::string>{"ab", "aab"}));
  EXPECT_EQ(regex.SubMatchText(2, 1), "aa");
}

TEST(RegexObjectTest, RepeatedGroupKeepsItsLastCapture) {
  // A known difference from the script-engine family, kept on purpose.
  RegexObject regex;
  // The first repetition captures "a", the second takes "b" without touching group 1. ECMAScript
  // would clear the group at each repetition.
  ASSERT_TRUE(regex.Search("(?:(a)|b)+", "ab"));
  EXPECT_EQ(regex.SubMatchText(1, 1), "a");
}

}  // namespace
}  // namespace velkaro
