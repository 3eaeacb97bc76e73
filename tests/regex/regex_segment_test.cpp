// A subject searched in two segments, cut at every place, gives the matches
// one search of the whole subject gives: the first segment's own, then,
// from what it carried over and the rest, the others.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "regex/regex_engine.h"

namespace velkaro {
namespace {

struct SegmentCase {
  std::string name;
  std::u16string pattern, subject;
};
void PrintTo(const SegmentCase& c, std::ostream* out) {
  *out << c.name;
}

// The whole match and every group of `match`, as text, for comparing
// matches found in different subjects.
std::vector<std::u16string> Texts(std::u16string_view subject, const RegexMatch& match) {
  std::vector<std::u16string> texts{std::u16string(subject.substr(match.whole.offset, match.whole.length))};
  for (const auto& group : match.groups)
    texts.push_back(group ? std::u16string(subject.substr(group->offset, group->length)) : u"<none>");
  return texts;
}

class SegmentSearchTest : public ::testing::TestWithParam<SegmentCase> {};

TEST_P(SegmentSearchTest, TwoSegmentsFindWhatTheWholeFinds) {
  const SegmentCase& c = GetParam();
  const CompiledRegex regex(c.pattern, RegexOptions{}, CompiledRegex::Subjects::kInSegments);
  const std::optional<RegexMatchSet> whole = regex.Execute(c.subject);
  ASSERT_TRUE(whole.has_value());
  std::vector<std::vector<std::u16string>> expected;
  for (const RegexMatch& match : whole->matches) expected.push_back(Texts(whole->subject, match));
  ASSERT_FALSE(expected.empty());

  for (std::size_t cut = 0; cut <= c.subject.size(); ++cut) {
    const std::u16string_view first = std::u16string_view(c.subject).substr(0, cut);
    const SegmentMatches head = regex.SearchSegment(first, 0, true);
    std::vector<std::vector<std::u16string>> found;
    for (const RegexMatch& match : head.matches) found.push_back(Texts(first, match));
    ASSERT_NE(head.end, SegmentEnd::kFailed);
    // What the second segment starts with: the unfinished attempt, or where
    // the first ended, behind the units a search looks back at.
    const std::size_t from = head.end == SegmentEnd::kCarried ? head.carryFrom : cut;
    const std::size_t context = from - std::min(from, regex.LookBehind());
    const std::u16string second = c.subject.substr(context);
    const SegmentMatches tail = regex.SearchSegment(second, from - context, false);
    EXPECT_EQ(tail.end, SegmentEnd::kSearched);
    for (const RegexMatch& match : tail.matches) found.push_back(Texts(second, match));
    EXPECT_EQ(found, expected) << "cut at " << cut;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, SegmentSearchTest,
    ::testing::Values(
        SegmentCase{"MemberPattern", u"username=\"(.*?)\">(.*?)</a>",
                    u"<a username=\"u1\">甲乙</a> username=\"x username=\"y\">z</a>\n"
                    u"USERNAME=\"q\">r</A><a username=\"u2\">\n</a><a username=\"u3\">n3</a>"},
        // Where a segment begins inside a word, a word boundary is not there.
        SegmentCase{"WordBoundary", u"\\bab", u"ab xab ab-ab"},
        // Nor is a line start.
        SegmentCase{"LineStart", u"^x+", u"xx axx\nxxx x"},
        SegmentCase{"LongestRun", u"a+b?", u"aaab aa aaaab a"},
        SegmentCase{"Lookbehind", u"(?<=q)u+", u"quu uu qu"}),
    [](const auto& info) { return info.param.name; });

TEST(SegmentSearchTest, MalformedPatternFailsEverySegment) {
  const CompiledRegex regex(u"(", RegexOptions{}, CompiledRegex::Subjects::kInSegments);
  EXPECT_EQ(regex.SearchSegment(u"((", 0, true).end, SegmentEnd::kFailed);
}

}  // namespace
}  // namespace velkaro
