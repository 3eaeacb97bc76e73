// The member lines of a page: searching them finds exactly what searching
// the whole page finds, on pages of every shape the search may meet.
#include "run/member_lines.h"

#include <gtest/gtest.h>

#include "regex/regex_object.h"
#include "run/member_pattern.h"
#include "support/forum_pages.h"
#include "text/code_pages.h"

namespace velkaro {
namespace {

std::vector<Text> NamesIn(std::string_view text) {
  RegexObject regex;
  SearchForMembers(regex, text);
  std::vector<Text> names;
  for (int j = 1; j <= regex.MatchCount(); ++j)
    names.push_back(regex.SubMatchText(j, kMemberNameGroup));
  return names;
}

std::string Link(const std::string& name, const std::string& attribute = "username") {
  return "<a " + attribute + "=\"" + name + "\">" + name + "</a>";
}

struct PageCase {
  std::string name;
  std::string page;
  std::vector<Text> names;  // what the whole page gives
};

void PrintTo(const PageCase& c, std::ostream* os) {
  *os << c.name;
}

class MemberLinesTest : public ::testing::TestWithParam<PageCase> {};

TEST_P(MemberLinesTest, FindTheNamesOfTheWholePage) {
  const PageCase& c = GetParam();
  ASSERT_EQ(NamesIn(c.page), c.names) << "the case itself is not what it says";
  EXPECT_EQ(NamesIn(MemberLines(c.page)), c.names);
}

const std::string kFiller(3000, 'x');

INSTANTIATE_TEST_SUITE_P(
    Pages, MemberLinesTest,
    ::testing::Values(
        PageCase{"MemberPageWithMarkupAround",
                 forum::MemberPage({"A", "\xD3\xC3\xBB\xA7"}),
                 {"A", "\xD3\xC3\xBB\xA7"}},
        PageCase{"NoMember", forum::MemberPage({}), {}},
        PageCase{
            "AttributeInAnyCase", Link("A", "USERNAME") + "\n" + Link("B", "UserName"), {"A", "B"}},
        PageCase{"FirstLineAndLastLineWithoutLineFeed",
                 Link("A") + "\n" + kFiller + "\n" + Link("B"),
                 {"A", "B"}},
        PageCase{"MembersFarApart",
                 kFiller + "\n" + Link("A") + "\n" + kFiller + "\n" + Link("B") + "\n" + kFiller,
                 {"A", "B"}},
        PageCase{
            "ManyOnOneLongLine", kFiller + Link("A") + kFiller + Link("B") + kFiller, {"A", "B"}},
        PageCase{"CrLfLines", "x\r\n" + Link("A") + "\r\n" + Link("B") + "\r\ny", {"A", "B"}},
        // 0x81 0x75 is one GBK character: no "username" starts there.
        PageCase{"LetterThatIsASecondByte", "<a \x81username=\"A\">A</a>\n" + Link("B"), {"B"}},
        // A lone first byte before a line feed, then a name on the next line.
        PageCase{"LoneFirstByteEndsTheLineBefore", "ab\xB0\n" + Link("A"), {"A"}},
        PageCase{"LoneFirstByteEndsTheMemberLine",
                 Link("A") + "\xB0\n" + Link("B") + "\xB0",
                 {"A", "B"}},
        PageCase{"LoneFirstByteEndsTheLastMemberLine", Link("A") + "\xB0\nzz", {"A"}},
        PageCase{"NameRunsIntoTheNextLine", "<a username=\"x\">A\nB</a>" + Link("C"), {"C"}}),
    [](const auto& info) { return info.param.name; });

// The pair of bytes the finder looks for falls at every place of its
// sixteen-byte blocks, and at the very end of the page.
TEST(MemberLinesBlockTest, FindsTheStartWhereverItFalls) {
  for (std::size_t pad = 0; pad <= 40; ++pad) {
    const std::string page = std::string(pad, 'x') + Link("A");
    EXPECT_EQ(NamesIn(MemberLines(page)), std::vector<Text>{"A"}) << "pad " << pad;
    const std::string cut = std::string(pad, 'x') + "username=\"";
    EXPECT_EQ(MemberLines(cut), cut) << "pad " << pad;
  }
}

// The finder compares the start's letters as ASCII. That holds only if no
// character GBK can write matches one of them when case is ignored (as the
// Kelvin sign does "k", and the long s does "s").
TEST(MemberLinesGbkTest, NoGbkCharacterStandsForALetterOfTheStart) {
  RegexObject regex;
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    for (int trail = 0x40; trail <= 0xFE; ++trail) {
      const std::string pair{static_cast<char>(lead), static_cast<char>(trail)};
      regex.Search("[username]", pair);
      EXPECT_EQ(regex.MatchCount(), 0) << std::hex << lead << " " << trail;
    }
  }
}

}  // namespace
}  // namespace velkaro
