// The diff's formats: the text's exact bytes with and without the shifted
// members, names that could be misread kept on one line and unambiguous,
// and climbed and fell in JSON and CSV beside the unchanged moved.
#include "history/diff_formats.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include "support/ranked_members.h"

namespace velkaro {
namespace {

// Written as UTF-8 bytes, so the expected output does not depend on how the compiler reads the
// source's encoding.
constexpr char kJia[] = "\xE7\x94\xB2";  // 甲
constexpr char kXin[] = "\xE6\x96\xB0";  // 新
// Shows up in the listings as the +08:00 after each time.
constexpr int kChinaOffsetSeconds = 8 * 3600;

using testing::Ranked;

// Only the id and the day in May 2026 vary. The fixed time and offset let the tests spell out the
// crawl line to the byte.
Crawl CrawlEnded(std::int64_t id, int day) {
  Crawl crawl;
  crawl.id = id;
  crawl.forum = QStringLiteral("abc");
  crawl.status = CrawlStatus::kComplete;
  crawl.ended = QDateTime(QDate(2026, 5, day), QTime(3, 41, 9), QTimeZone(kChinaOffsetSeconds));
  return crawl;
}

// A week: d left, 新 joined, c climbed past b, e fell behind f and g,
// 甲 went up a level; b, f and g were only shifted.
class WeekDiff : public ::testing::Test {
 protected:
  const Crawl from = CrawlEnded(7, 4), to = CrawlEnded(8, 11);
  // Ranks follow the position in each list. Old: 甲 1, b 2, c 3, d 4, e 5, f 6, g 7. New: 甲 1, c 2,
  // b 3, f 4, g 5, e 6, 新 7. Rank differences alone would mislead: f rises two ranks, yet only
  // because d left and e fell, so it counts as shifted. Every expectation in this fixture's tests
  // comes from these two lists.
  const CrawlDiff diff =
      DiffCrawls(Ranked({{kJia, 9}, {"b", 5}, {"c", 5}, {"d", 5}, {"e", 5}, {"f", 5}, {"g", 5}}),
                 Ranked({{kJia, 10}, {"c", 5}, {"b", 5}, {"f", 5}, {"g", 5}, {"e", 5}, {kXin, 1}}));
};

TEST_F(WeekDiff, TextLeadsWithWhatHappenedAndListsTheShiftedOnlyWhenAsked) {
  // "Passed by" counts members, not ranks: f and g overtook e, which would cost two ranks, but d's
  // leaving gave one back, so e goes only from 5 to 6.
  const QByteArray expected =
      QByteArray(
          "+1 joined, -1 left, 1 climbed, 1 fell, 1 level (3 ranks shifted by joins and leaves)\n"
          "crawl 7 (2026-05-04T03:41:09+08:00) to crawl 8 (2026-05-11T03:41:09+08:00) of abc\n"
          "joined:\n"
          "  ") +
      kXin +
      ", rank 7, level 1\n"
      "left:\n"
      "  d, was rank 4, level 5\n"
      "climbed:\n"
      "  c, rank 3 -> 2, passed 1\n"
      "fell:\n"
      "  e, rank 5 -> 6, passed by 2\n"
      "level:\n"
      "  " +
      kJia + ", level 9 -> 10\n";
  const QByteArray text = DiffListing(from, to, diff, DiffFormat::kText);
  EXPECT_EQ(text.toStdString(), expected.toStdString());
  // Asking for the shifted adds a section at the end and changes nothing before it. The summary
  // counts them either way.
  const QByteArray all = DiffListing(from, to, diff, DiffFormat::kText, ShiftedMembers::kListed);
  EXPECT_EQ(all.toStdString(), (expected + "shifted:\n"
                                           "  b, rank 2 -> 3\n"
                                           "  f, rank 6 -> 4\n"
                                           "  g, rank 7 -> 5\n")
                                   .toStdString());
}

TEST_F(WeekDiff, JsonAddsClimbedAndFellAndKeepsMoved) {
  QJsonParseError error;
  const QJsonObject json =
      QJsonDocument::fromJson(DiffListing(from, to, diff, DiffFormat::kJson), &error).object();
  // Checked first, because a failed parse gives an empty object and the checks below would then
  // fail without saying why.
  ASSERT_EQ(error.error, QJsonParseError::NoError);
  const QJsonArray climbed = json["climbed"].toArray();
  ASSERT_EQ(climbed.size(), 1);
  EXPECT_EQ(climbed[0]["name"].toString(), "c");
  EXPECT_EQ(climbed[0]["old_rank"].toInt(), 3);
  EXPECT_EQ(climbed[0]["new_rank"].toInt(), 2);
  // "rank" repeats the new rank, beside the explicit old and new ones.
  EXPECT_EQ(climbed[0]["rank"].toInt(), 2);
  EXPECT_EQ(climbed[0]["places"].toInt(), 1);
  const QJsonArray fell = json["fell"].toArray();
  ASSERT_EQ(fell.size(), 1);
  EXPECT_EQ(fell[0]["name"].toString(), "e");
  EXPECT_EQ(fell[0]["old_rank"].toInt(), 5);
  EXPECT_EQ(fell[0]["new_rank"].toInt(), 6);
  // The telling case for "places": e drops one rank but was passed by two members, so the value
  // cannot be taken from new_rank minus old_rank.
  EXPECT_EQ(fell[0]["places"].toInt(), 2);
  EXPECT_EQ(json["moved"].toArray().size(), 5) << "c, b, f, g, e: every changed rank";
  // "places" belongs to climbed and fell only; entries of moved stay without it.
  EXPECT_FALSE(json["moved"][0].toObject().contains("places"));
}

// A column that does not apply to a change is left empty: 新 joined, so its old rank and old level
// are blank. c and e each appear twice, once under moved and once under climbed or fell, so
// counting rows does not count members. The bytes include the UTF-8 byte order mark and CRLF line
// ends.
TEST_F(WeekDiff, CsvAddsTheChangesClimbedAndFellBesideMoved) {
  const QByteArray expected = QByteArray(
                                  "\xEF\xBB\xBF"
                                  "change,name,user_name,old_rank,new_rank,old_level,new_level\r\n"
                                  "joined,") +
                              kXin + "," + kXin +
                              ",,7,,1\r\n"
                              "left,d,d,4,,5,\r\n"
                              "moved,c,c,3,2,,\r\n"
                              "moved,b,b,2,3,,\r\n"
                              "moved,f,f,6,4,,\r\n"
                              "moved,g,g,7,5,,\r\n"
                              "moved,e,e,5,6,,\r\n"
                              "climbed,c,c,3,2,,\r\n"
                              "fell,e,e,5,6,,\r\n"
                              "level," +
                              kJia + "," + kJia + ",,,9,10\r\n";
  EXPECT_EQ(DiffListing(from, to, diff, DiffFormat::kCsv).toStdString(), expected.toStdString());
}

// The shifted are put down to joins and leaves, or, when there were none,
// to those who climbed or fell.
TEST(DiffSummaryTest, NamesWhatShiftedTheRanks) {
  // a left and b went from 2 to 1, which is one shifted rank, so the noun is singular.
  EXPECT_EQ(DiffSummary(DiffCrawls(Ranked({{"a", 1}, {"b", 1}}), Ranked({{"b", 1}}))).toStdString(),
            "+0 joined, -1 left, 0 climbed, 0 fell, 0 level (1 rank shifted by joins and leaves)");
  // a went from 1 to 3, passed by b and c. Those two each gained a rank without overtaking anyone
  // but the one who fell, so they count as shifted, not climbed. As nobody joined or left, the
  // wording turns to climbs and falls.
  EXPECT_EQ(DiffSummary(DiffCrawls(Ranked({{"a", 1}, {"b", 1}, {"c", 1}}),
                                   Ranked({{"b", 1}, {"c", 1}, {"a", 1}})))
                .toStdString(),
            "+0 joined, -0 left, 0 climbed, 1 fell, 0 level (2 ranks shifted by climbs and falls)");
  // With nothing shifted the count is a plural zero, and the joins and leaves wording stands.
  EXPECT_EQ(DiffSummary(DiffCrawls(Ranked({{"a", 1}}), Ranked({{"a", 2}}))).toStdString(),
            "+0 joined, -0 left, 0 climbed, 0 fell, 1 level (0 ranks shifted by joins and leaves)");
}

// --- names in the text ---

struct NameCase {
  // Used both as the end of the test's name and as what gtest prints for the parameter.
  const char* label;
  std::string name;
  // When there is no value, the shown line carries the name alone, without a bracketed user name.
  std::optional<std::string> userName;
  std::string shown;  // what the line writes before ", was rank 1"
};

void PrintTo(const NameCase& c, std::ostream* out) {
  *out << c.label;
}

class TextDiffNameTest : public ::testing::TestWithParam<NameCase> {};

// A name is written as it is unless it could be misread; then it is a JSON
// string, which reads back to the name, and the member stays on one line.
TEST_P(TextDiffNameTest, StaysOnOneLineAndReadsBackWhole) {
  const NameCase& c = GetParam();
  MemberRecord member = testing::RankedMember(1, c.name, 5);
  // Replaces whatever user name the helper gave, also with none, so that each case controls both
  // names.
  member.userName = c.userName;
  // Comparing against an empty crawl makes the member one who left, which gives a listing with a
  // single section and a single member line.
  const QByteArray text =
      DiffListing(CrawlEnded(1, 4), CrawlEnded(2, 11), DiffCrawls({member}, {}), DiffFormat::kText);
  const QList<QByteArray> lines = text.split('\n');
  // Four line ends split into five parts, the last one empty. A raw line feed in a name would add
  // a part and fail here, before lines[3] is read.
  ASSERT_EQ(lines.size(), 5) << text.toStdString();  // summary, crawls, "left:", the member, ""
  EXPECT_EQ(lines[3].toStdString(), "  " + c.shown + ", was rank 1, level 5");
  if (c.shown.starts_with('"')) {
    // Cuts off a quoted user name, leaving the name's own JSON string: "a,b" ("c)d") becomes
    // "a,b". The search includes the opening quote, so the bracket inside "x (y)" does not cut
    // that name short.
    const std::string quoted = c.shown.substr(
        0, c.shown.find(" (\"") == std::string::npos ? c.shown.size() : c.shown.find(" (\""));
    // Wrapped in brackets because the parser is given a whole document here, which is an array,
    // and not a bare string.
    const QJsonArray read =
        QJsonDocument::fromJson(QByteArray::fromStdString("[" + quoted + "]")).array();
    EXPECT_EQ(read[0].toString().toStdString(), c.name);
  }
}

// The full-width comma and a lone backslash leave a name unquoted; the ASCII comma, brackets,
// quotes, outer spaces, line breaks and an empty name do not. The name and the user name are
// judged separately, as UserNameToo shows. The literal with the full-width comma is split before
// "b" because b is a hex digit and would otherwise be read as part of the \x8C escape.
INSTANTIATE_TEST_SUITE_P(
    Names, TextDiffNameTest,
    ::testing::Values(
        NameCase{"Chinese", "\xE5\xB0\x8F\xE6\x98\x8E", std::nullopt, "\xE5\xB0\x8F\xE6\x98\x8E"},
        NameCase{"Backslash", "a\\b", std::nullopt, "a\\b"},
        NameCase{"FullWidthComma",
                 "a\xEF\xBC\x8C"
                 "b",
                 std::nullopt,
                 "a\xEF\xBC\x8C"
                 "b"},
        NameCase{"Comma", "a, was rank 9", std::nullopt, "\"a, was rank 9\""},
        NameCase{"LineBreak", "two\nlines", std::nullopt, "\"two\\nlines\""},
        NameCase{"CarriageReturn", "cr\r", std::nullopt, "\"cr\\r\""},
        NameCase{"Quote", "say \"hi\"", std::nullopt, "\"say \\\"hi\\\"\""},
        NameCase{"Bracket", "x (y)", std::nullopt, "\"x (y)\""},
        NameCase{"SpaceAtAnEnd", " pad", std::nullopt, "\" pad\""},
        NameCase{"Empty", "", std::nullopt, "\"\""},
        NameCase{"Delete", "del\x7F", std::nullopt, "\"del\\u007f\""},
        NameCase{"NextLine", "nel\xC2\x85", std::nullopt, "\"nel\\u0085\""},
        NameCase{"LineSeparator", "ls\xE2\x80\xA8", std::nullopt, "\"ls\\u2028\""},
        NameCase{"ParagraphSeparator", "ps\xE2\x80\xA9", std::nullopt, "\"ps\\u2029\""},
        NameCase{"UserNameToo", "a", "u,v\nw", "a (\"u,v\\nw\")"},
        NameCase{"BothQuoted", "a,b", "c)d", "\"a,b\" (\"c)d\")"}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace velkaro
