// Member records read from pages in the service's own markup: every field
// of its rows, the rows the pattern passes by, parts of a page, markup
// that is no member row, and the run handing the records to a view.
#include "run/member_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "run/extraction_run.h"
#include "run/member_lines.h"
#include "run/member_pattern.h"
#include "run/page_slices.h"
#include "support/forum_pages.h"
#include "support/servers.h"

namespace velkaro {

void PrintTo(const MemberRecord& r, std::ostream* os) {
  *os << "{page " << r.page << ", rank " << r.rank << ", name '" << r.name << "', user '"
      << r.userName.value_or("(none)") << "', level "
      << (r.level ? std::to_string(*r.level) : "(none)") << ", experience "
      << (r.experience ? std::to_string(*r.experience) : "(none)") << ", vip "
      << (r.vip ? (*r.vip ? "yes" : "no") : "(none)") << "}";
}

namespace {

using forum::MemberRow;
using UserNameIn = MemberRow::UserNameIn;

// GBK
constexpr char kChampion[] = "\xB9\xDA\xBE\xFC";  // 冠军
constexpr char kGbkOnly[] = "\x81\x40\x81\x40";   // 丂丂: not in GB2312, its second bytes are '@'
// UTF-8
constexpr char kChampionUtf8[] = "\xE5\x86\xA0\xE5\x86\x9B";
constexpr char kGbkOnlyUtf8[] = "\xE4\xB8\x82\xE4\xB8\x82";

// A record; `raw` is the name as the page writes it, when it differs from
// the name.
MemberRecord Record(std::int64_t page, std::int64_t rank, std::string name,
                    std::optional<std::string> user, std::optional<int> level,
                    std::optional<std::int64_t> experience, std::optional<bool> vip,
                    std::optional<std::string> raw = std::nullopt) {
  std::string rawName = raw.value_or(name);
  return MemberRecord{page,  rank,       std::move(name), std::move(user),
                      level, experience, vip,             std::move(rawName)};
}

// Rows of every kind the service writes, and what they say.
struct RowCase {
  MemberRow row;
  std::optional<MemberRecord> record;  // on page 1; none for a row the pattern passes by
};

std::vector<RowCase> EveryKindOfRow() {
  return {
      {{kChampion, kChampion, 0, 18, 98765, true},
       Record(1, 1, kChampionUtf8, kChampionUtf8, 18, 98765, true)},
      {{"a,b", "a,b", 0, 15, 5000}, Record(1, 2, "a,b", "a,b", 15, 5000, false)},
      {{"say &quot;hi&quot;", "say \"hi\"", 0, 14, 4000},
       Record(1, 3, "say \"hi\"", "say \"hi\"", 14, 4000, false)},
      {{"Tom&amp;Jerry", "Tom&Jerry", 4, 13, 3000, false, true},
       Record(1, 4, "Tom&Jerry", "Tom&Jerry", 13, 3000, false)},
      {{"ghost", "ghost", 5, 12, 2900, false, false, UserNameIn::kNowhere}, std::nullopt},
      {{"=SUM(A1)", "=SUM(A1)", 6, 12, 2800, true},
       Record(1, 6, "=SUM(A1)", "=SUM(A1)", 12, 2800, true)},
      {{kGbkOnly, kGbkOnly, 7, 11, 2700, false, false, UserNameIn::kLinkOnly},
       Record(1, 7, kGbkOnlyUtf8, kGbkOnlyUtf8, 11, 2700, false)},
      {{"&#x1F600;smile&#39;s", "smile", 8, 10, 2600},
       Record(1, 8, "\xF0\x9F\x98\x80smile's", "smile", 10, 2600, false)},
      {{"-1", "+86", 9, 9, 2500}, Record(1, 9, "-1", "+86", 9, 2500, false)},
      // The forum's own form of the username attribute: percent-encoded GBK.
      {{"m&amp;1", "\xBB\xE1\xD4\xB1" "001\xBC\xD7", 10, 8, 2400, false, false, UserNameIn::kBoth,
        true},
       Record(1, 10, "m&1", "\xE4\xBC\x9A\xE5\x91\x98" "001\xE7\x94\xB2", 8, 2400, false)},
      // A plain name with a '%' that starts no escape, and a '+', stays.
      {{"p", "100%+x", 11, 7, 2300}, Record(1, 11, "p", "100%+x", 7, 2300, false)},
  };
}

std::vector<MemberRow> RowsOf(const std::vector<RowCase>& cases) {
  std::vector<MemberRow> rows;
  for (const RowCase& c : cases) rows.push_back(c.row);
  return rows;
}

std::vector<MemberRecord> RecordsOf(const std::vector<RowCase>& cases) {
  std::vector<MemberRecord> records;
  for (const RowCase& c : cases) {
    if (!c.record) continue;
    records.push_back(*c.record);
    records.back().rawName = c.row.name;
  }
  return records;
}

// Keeps the records a page hands over.
class RecordsView : public RunView {
 public:
  Text ForumName() const override { return "abc"; }
  bool IsOptionOn(NameOption) const override { return false; }
  void AppendText(const Text&) override {}
  bool ShouldStop() const override { return false; }
  bool WantsMemberRecords() const override { return true; }
  void AppendMembers(const std::vector<MemberRecord>& members) override {
    records.insert(records.end(), members.begin(), members.end());
  }
  std::vector<MemberRecord> records;
};

const Text kGbkHeader = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n";

// The records of `page` as the run reads them (page_slices.h), in slices
// of `sliceBytes`.
std::vector<MemberRecord> RecordsAsTheRunReadsThem(const std::string& page, std::int64_t number,
                                                   std::size_t sliceBytes = kSliceBytes) {
  RecordsView view;
  const PageNames names = AppendPageInSlices(view, page, kGbkHeader, sliceBytes, number);
  EXPECT_EQ(static_cast<std::size_t>(names.count), view.records.size());
  return view.records;
}

TEST(MemberRecordsTest, ReadsEveryFieldOfTheServicesRows) {
  const std::vector<RowCase> cases = EveryKindOfRow();
  const std::string page = forum::RankingPage(RowsOf(cases));
  EXPECT_EQ(RecordsAsTheRunReadsThem(page, 1), RecordsOf(cases));
}

TEST(MemberRecordsTest, RowsWithoutANumberAreCountedFromThePagesBefore) {
  const std::string page = forum::RankingPage(RowsOf(EveryKindOfRow()));
  const std::vector<MemberRecord> records = RecordsAsTheRunReadsThem(page, 3);
  ASSERT_EQ(records.size(), 10u);
  std::vector<std::int64_t> ranks;
  for (const MemberRecord& record : records) ranks.push_back(record.rank);
  EXPECT_EQ(ranks, (std::vector<std::int64_t>{41, 42, 43, 4, 6, 7, 8, 9, 10, 11}));
  EXPECT_EQ(records[0].page, 3);
}

// The same member twice on a page (the page repeats itself) after text in
// Chinese: each match is read from its own row, not from the first one
// that holds the same link.
// A match's text can also stand where its first byte is the second byte of
// a GBK pair ('u' is one): only the copy on a character boundary is the match.
TEST(MemberRecordsTest, AMatchIsPlacedOnACharacterBoundaryOnly) {
  const std::string whole = "username=\"u\">v</a>";
  for (const std::string& before : {std::string("<p>"), std::string(kGbkOnly) + kChampion}) {
    const std::string text = before + "\x81" + whole + " " + whole;
    const MemberMatch match = PlaceMatch(text, "v", whole, 0);
    ASSERT_TRUE(match.placed);
    EXPECT_EQ(match.begin, text.size() - whole.size()) << "after " << before.size() << " bytes";
  }
}

TEST(MemberRecordsTest, TheSameMemberTwiceIsReadFromItsOwnRow) {
  const std::string page = forum::RankingPage(
      {{kChampion, kChampion, 1, 18, 100}, {"x", "x", 2, 3, 5}, {kChampion, kChampion, 3, 7, 300}});
  const std::vector<MemberRecord> records = RecordsAsTheRunReadsThem(page, 1);
  EXPECT_EQ(records,
            (std::vector<MemberRecord>{
                Record(1, 1, kChampionUtf8, kChampionUtf8, 18, 100, false, kChampion),
                Record(1, 2, "x", "x", 3, 5, false),
                Record(1, 3, kChampionUtf8, kChampionUtf8, 7, 300, false, kChampion)}));
}

// A page searched in slices, each one's records read with the whole page
// around it, gives the records of the whole page. The second slice starts
// with the first member again, without a number.
TEST(MemberRecordsTest, SlicesOfAPageGiveTheWholePagesRecords) {
  std::vector<RowCase> cases = EveryKindOfRow();
  cases.push_back(
      {{kChampion, kChampion, 0, 2, 7}, Record(1, 11, kChampionUtf8, kChampionUtf8, 2, 7, false)});
  cases.push_back({{"z", "z", 10, 1, 1}, Record(1, 10, "z", "z", 1, 1, false)});
  const std::string page = forum::RankingPage(RowsOf(cases));
  const std::string_view lines = MemberLines(page);
  const std::size_t cut = lines.rfind("<tr", lines.rfind(kChampion));
  ASSERT_NE(cut, std::string_view::npos);
  std::vector<MemberRecord> records;
  for (const std::string_view slice : {lines.substr(0, cut), lines.substr(cut)}) {
    RegexObject regex;
    ASSERT_TRUE(SearchForMembers(regex, slice));
    const PagePart part{1, static_cast<int>(records.size()),
                        static_cast<std::size_t>(slice.data() - page.data())};
    for (MemberRecord& record : MemberRecordsOf(regex, page, part)) records.push_back(record);
  }
  EXPECT_EQ(records, RecordsOf(cases));
}

// Only the part handed over is read: a row it cuts gives what the part
// holds of it, the rows wholly inside give everything.
TEST(MemberRecordsTest, APartOfAPageGivesWhatItHoldsOfEachRow) {
  const std::string page =
      forum::RankingPage({{"a", "a", 11, 5, 50, true}, {"b", "b", 12, 6, 60, true}});
  const std::string part = page.substr(page.find("<td class=\"drl_item_name\">"));
  RegexObject regex;
  ASSERT_TRUE(SearchForMembers(regex, part));
  EXPECT_EQ(
      MemberRecordsOf(regex, part, PagePart{2, 10}),
      (std::vector<MemberRecord>{Record(2, 31, "a", "a", std::nullopt, std::nullopt, std::nullopt),
                                 Record(2, 12, "b", "b", 6, 60, true)}));
}

TEST(MemberRecordsTest, LinksOutsideAMemberRowGiveTheirNameAndUserName) {
  const std::string page =
      "<p>\xB9\xDA</p><div><a href=\"/home/main/?un=%D3%C3%BB%A7&amp;fr=x\" username=\"\">"
      "n&amp;m</a></div>\n"
      "<table><tr class=\"other\"><td class=\"drl_item_index\">7</td><td>"
      "<a username=\"u\">v</a></td><td class=\"drl_item_title\"><div class=\"bg_lv4\"></div>"
      "</td></tr></table>\n";
  EXPECT_EQ(
      RecordsAsTheRunReadsThem(page, 1),
      (std::vector<MemberRecord>{
          Record(1, 1, "n&m", "\xE7\x94\xA8\xE6\x88\xB7", std::nullopt, std::nullopt, std::nullopt,
                 "n&amp;m"),
          Record(1, 2, "v", "u", std::nullopt, std::nullopt, std::nullopt)}));
}

// Markup a hostile page may hold between two members: reading the rows
// must stay linear in the page, not in the page times its tags.
struct HostileCase {
  std::string name;
  std::string between;  // written before every member
};

void PrintTo(const HostileCase& c, std::ostream* os) {
  *os << c.name;
}

std::string Repeated(const std::string& piece, std::size_t bytes) {
  std::string out;
  while (out.size() < bytes) out += piece;
  return out;
}

class HostileMarkupTest : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileMarkupTest, EveryMemberIsReadWithinASecond) {
  std::string page;
  for (int i = 0; i < 4; ++i) page += GetParam().between + "<a username=\"u\">n</a>\n";
  RegexObject regex;
  ASSERT_TRUE(SearchForMembers(regex, page));
  const auto start = std::chrono::steady_clock::now();
  const std::vector<MemberRecord> records = MemberRecordsOf(regex, page, PagePart{1});
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[3].name, "n");
  EXPECT_EQ(records[3].userName, "u");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileMarkupTest,
    ::testing::Values(HostileCase{"TagsWithUnclosedQuotes", Repeated("<b t=\"", 300 << 10)},
                      HostileCase{"UnclosedTags", Repeated("<td class=x ", 300 << 10)},
                      HostileCase{"RowsThatNeverClose",
                                  Repeated("<tr class=\"drl_list_item\"><td class=\"drl_item_"
                                           "index\">1",
                                           300 << 10)}),
    [](const auto& info) { return info.param.name; });

// A view that wants the records, logging what it is handed.
class RecordingView : public RunView {
 public:
  Text ForumName() const override { return "abc"; }
  bool IsOptionOn(NameOption) const override { return false; }
  void AppendText(const Text& text) override {
    log.push_back("text " + std::to_string(text.size()));
  }
  bool ShouldStop() const override { return false; }
  bool WantsMemberRecords() const override { return true; }
  void AppendMembers(const std::vector<MemberRecord>& members) override {
    log.push_back("members " + std::to_string(members.size()));
    records.insert(records.end(), members.begin(), members.end());
  }
  void OnPageEnded(const RunProgress& progress, const PageOutcome&) override {
    log.push_back("page " + std::to_string(progress.page));
  }

  std::vector<std::string> log;
  std::vector<MemberRecord> records;
};

TEST(MemberRecordsRunTest, EachPagesRecordsFollowItsTextBeforeThePageEnds) {
  testing::CaptureServer server([](const std::string& request) {
    const int page = forum::PageOfRequest(request);
    std::vector<MemberRow> rows;
    for (int i = 0; i < (page == 1 ? 20 : 3); ++i)
      rows.push_back({"m" + std::to_string(page) + "_" + std::to_string(i), "u", 0, page, i});
    return testing::CannedReply{testing::HttpResponse(forum::RankingPage(rows, 0))};
  });
  RecordingView view;
  RunExtraction(view, RunSettings{"127.0.0.1:" + std::to_string(server.Port()),
                                  [](int& count) { count = 2; }, std::nullopt});
  EXPECT_EQ(view.log, (std::vector<std::string>{"text 130", "members 20", "page 1", "text 18",
                                                "members 3", "page 2"}));
  ASSERT_EQ(view.records.size(), 23u);
  EXPECT_EQ(view.records[20], Record(2, 21, "m2_0", "u", 2, 0, false));
  EXPECT_EQ(view.records[22].rank, 23);
}

// The same rows give the same records, however large the page around
// them: a member page (about 130 KB), pages of several slices and one of
// more than 4 MiB, through the whole run. Every field of every row counts,
// the name as written included.
std::vector<MemberRow> ManyKindsOfRows() {
  std::vector<MemberRow> rows;
  for (int i = 0; i < 300; ++i) {
    const std::vector<RowCase> kinds = EveryKindOfRow();
    MemberRow row = kinds[static_cast<std::size_t>(i) % kinds.size()].row;
    row.name += std::to_string(i);
    row.rank = i % 7 == 0 ? 0 : i + 1;
    row.experience = 100000 - i;
    rows.push_back(row);
  }
  return rows;
}

std::vector<MemberRecord> RunRecordsOf(const std::string& page) {
  testing::CaptureServer server(
      [&page](const std::string&) { return testing::CannedReply{testing::HttpResponse(page)}; });
  RecordingView view;
  RunExtraction(view, RunSettings{"127.0.0.1:" + std::to_string(server.Port()),
                                  [](int& count) { count = 1; }, std::nullopt});
  return view.records;
}

class PageSizeTest : public ::testing::TestWithParam<int> {};

TEST_P(PageSizeTest, ALargePagesRecordsAreThoseOfASmallPageWithTheSameRows) {
  const std::vector<MemberRow> rows = ManyKindsOfRows();
  const std::vector<MemberRecord> small = RunRecordsOf(forum::RankingPage(rows, 0));
  const auto listed = std::count_if(rows.begin(), rows.end(), [](const MemberRow& row) {
    return row.userNameIn != UserNameIn::kNowhere;
  });
  ASSERT_EQ(small.size(), static_cast<std::size_t>(listed));
  ASSERT_TRUE(small[1].userName && small[1].level && small[1].experience) << "rows read";
  const std::string page = forum::RankingPage(rows, GetParam());
  const std::vector<MemberRecord> records = RunRecordsOf(page);
  ASSERT_EQ(records.size(), small.size()) << page.size() << " bytes";
  for (std::size_t i = 0; i < small.size(); ++i)
    ASSERT_EQ(records[i], small[i]) << "record " << i << " of a page of " << page.size() << " bytes";
}

// Filler repeats: a member page's size, about 2 MiB (four slices), and
// over 4 MiB.
INSTANTIATE_TEST_SUITE_P(Sizes, PageSizeTest,
                         ::testing::Values(forum::kRealPageFiller, 3600, 7600));

}  // namespace
}  // namespace velkaro
