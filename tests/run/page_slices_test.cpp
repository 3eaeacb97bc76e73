// A large page taken in slices gives exactly the names one search of the
// whole page gives (same names, order, count and repeat hash), however the
// slices fall: pages of many shapes at slice sizes from one byte up, and
// random pages. A stop between slices keeps whole names only. What a slice
// holds besides the body stays small.
#include "run/name_decoration.h"
#include "run/page_slices.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "regex/regex_object.h"
#include "run/extraction_run.h"
#include "run/member_lines.h"
#include "run/member_pattern.h"
#include "support/peak_memory.h"
#include "support/process_stats.h"
#include "text/code_pages.h"
#include "text/qstring_gbk.h"

namespace velkaro {
namespace {

const Text kPlainHeader = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n";
const Text kUtf8Header = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n\r\n";

// Collects what a page appends; says stop once it has appended `stopAfter`
// times. Both options are on, so every name shows where it ends.
class CollectingView : public RunView {
 public:
  explicit CollectingView(int stopAfter = -1) : stopAfter_(stopAfter) {}
  Text ForumName() const override { return "abc"; }
  bool IsOptionOn(NameOption) const override { return true; }
  void AppendText(const Text& text) override {
    output += text;
    ++appends;
  }
  bool ShouldStop() const override { return stopAfter_ >= 0 && appends >= stopAfter_; }

  Text output;
  int appends = 0;

 private:
  int stopAfter_;
};

// The names of one search over the whole page, as the run finds them on a
// small page: cut at the first zero byte, converted when it says UTF-8, the
// member lines searched at once.
std::vector<Text> WholePageNames(const Bytes& body, const Text& header) {
  Text page = body.substr(0, body.find('\0'));
  if (DeclaresUtf8(header, page)) page = Utf8ToGbk(page);
  RegexObject regex;
  SearchForMembers(regex, MemberLines(page));
  std::vector<Text> names;
  for (int j = 1; j <= regex.MatchCount(); ++j)
    names.push_back(regex.SubMatchText(j, kMemberNameGroup));
  return names;
}

Text Decorated(const std::vector<Text>& names, std::size_t count) {
  Text out;
  for (std::size_t i = 0; i < count; ++i) out += DecoratedName(names[i], true, true);
  return out;
}

std::uint64_t HashOf(const std::vector<Text>& names) {
  NamesHash hash;
  for (const Text& name : names) hash.Add(name);
  return hash.Value();
}

// Takes every step of the page, events or not.
PageNames Sliced(RunView& view, const Bytes& body, const Text& header, std::size_t sliceBytes) {
  PageSlices page(body, header, sliceBytes);
  while (page.Step(view)) {
  }
  return page.Names();
}

// Expects the sliced page to give what the whole page gives.
void ExpectSameAsWholePage(const Bytes& body, const Text& header, std::size_t sliceBytes) {
  const std::vector<Text> expected = WholePageNames(body, header);
  CollectingView view;
  const PageNames names = Sliced(view, body, header, sliceBytes);
  EXPECT_EQ(names.count, static_cast<int>(expected.size())) << "slices of " << sliceBytes;
  EXPECT_EQ(names.hash, HashOf(expected)) << "slices of " << sliceBytes;
  EXPECT_TRUE(view.output == Decorated(expected, expected.size()))
      << "slices of " << sliceBytes << ": the names differ";
  EXPECT_FALSE(names.stopped);
}

std::string Repeated(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

std::string Rows(int count, const std::string& between, const std::string& nameStart = "n") {
  std::string out;
  for (int i = 0; i < count; ++i)
    out += "<a username=\"u" + std::to_string(i) + "\">" + nameStart + std::to_string(i) + "</a>" +
           between;
  return out;
}

struct ShapeCase {
  std::string name;
  Text header;
  std::string (*body)();
};
void PrintTo(const ShapeCase& c, std::ostream* out) {
  *out << c.name;
}

const ShapeCase kShapes[] = {
    {"RowPerLine", kPlainHeader, [] { return "<html>\n" + Rows(300, "\n") + "</html>\n"; }},
    {"OneLongLine", kPlainHeader, [] { return Rows(300, " "); }},
    {"CrLfLines", kPlainHeader, [] { return Rows(100, "\r\n") + Rows(100, "  ") + "\r\n"; }},
    // 甲, an odd lead byte before a line feed and before a tag, lone high
    // bytes, an invalid pair with an ASCII second byte.
    {"GbkAndOddBytes", kPlainHeader,
     [] {
       return Rows(40, "\x81\n", "\xBC\xD7") + "\x81<a username=\"x\">\x80\xFF</a>\n" +
              Rows(40, "\xFF", "\x81\x30") + "\x81";
     }},
    {"Utf8Meta", kPlainHeader,
     [] {
       return "<meta charset=\"utf-8\">\n" +
              Rows(60, "\n", "\xE4\xB8\xAD\xE6\x96\x87") +  // 中文
              Rows(60, "", "\xF0\x9F\x98\x80\xC3\xA9") +    // an emoji GBK lacks, é
              "\xE4\xB8\n" + Rows(5, "\n");                 // a character cut off by a line feed
     }},
    {"Utf8Header", kUtf8Header,
     [] { return Rows(80, "", "\xE7\x94\xB2") + "\n" + Rows(80, "\n", "\xE7\x94\xB2"); }},
    {"ZeroByteEndsThePage", kPlainHeader,
     [] { return Rows(50, "\n") + std::string(1, '\0') + Rows(50, "\n"); }},
    // A match takes in the next start; several on one line; upper case.
    {"NestedAndUpperCase", kPlainHeader,
     [] {
       return Repeated("username=\"a username=\"b\">c</a> <A USERNAME=\"q\">D</A>x", 50) + "\n" +
              Repeated("USERNAME=\"Z\"></a>", 50) + "\n";
     }},
    // Attempts that run on for a whole line, then rows: one on the same
    // line before them, others on the lines after.
    {"UnclosedRowsAroundRows", kPlainHeader,
     [] {
       return Rows(3, " ") + Repeated("username=\"a\">b", 200) + "\n" +
              Repeated("username=\"a\">", 200) + Rows(3, " ") + "\n" + Rows(20, "\n");
     }},
    {"NoMembers", kPlainHeader, [] { return Repeated("<p>nothing here</p>\n", 100); }},
    {"EmptyNames", kPlainHeader, [] { return Repeated("<a username=\"u\"></a>\n", 30); }},
};

const std::size_t kSliceSizes[] = {1, 2, 3, 7, 64, 1000, kSliceBytes};

class PageSlicesShapeTest
    : public ::testing::TestWithParam<std::tuple<ShapeCase, std::size_t>> {};

TEST_P(PageSlicesShapeTest, GivesTheNamesOfOneSearchOfTheWholePage) {
  const auto& [shape, sliceBytes] = GetParam();
  ExpectSameAsWholePage(shape.body(), shape.header, sliceBytes);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, PageSlicesShapeTest,
    ::testing::Combine(::testing::ValuesIn(kShapes), ::testing::ValuesIn(kSliceSizes)),
    [](const auto& info) {
      return std::get<0>(info.param).name + "_" + std::to_string(std::get<1>(info.param));
    });

// A line on which the engine's match limit ends the search (an attempt
// that looks for "</a>" after each of 400,000 "\">"): the rows on the lines
// after it are not looked for, in slices as in the whole page. There are
// more of them than the slice that ends the long line can take.
TEST(PageSlicesTest, MatchLimitEndsTheSearchAsInTheWholePage) {
  const Bytes body = Rows(5, "\n") + Repeated("username=\"a\">", 400'000) + "\n" +
                     Rows(500'000, "\n");
  ASSERT_EQ(WholePageNames(body, kPlainHeader).size(), 5u) << "the limit ends the whole search";
  for (std::size_t sliceBytes : {std::size_t{64} << 10, kSliceBytes})
    ExpectSameAsWholePage(body, kPlainHeader, sliceBytes);
}

// Pages put together at random from the pieces the shapes above are made
// of, each taken in slices of a random size.
TEST(PageSlicesTest, RandomPagesGiveTheNamesOfTheWholePage) {
  const std::vector<std::string> pieces = {
      "<a username=\"u\">", "username=\"", "USERNAME=\"", "\">", "</a>", "</A>", "\n", "\r\n",
      "ab", "Z", " ", "\xBC\xD7", "\x81", "\x80", "\xFF", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80",
      "<meta charset=utf-8>", "<meta name=x>", std::string(1, '\0')};
  std::mt19937 random(20261216);
  for (int round = 0; round < 400; ++round) {
    std::string body;
    const int length = std::uniform_int_distribution<int>(1, 400)(random);
    for (int i = 0; i < length; ++i) {
      std::size_t piece = std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(random);
      if (piece == pieces.size() - 1 && random() % 8 != 0) piece = 0;  // zero bytes rarely
      body += pieces[piece];
    }
    const Text& header = random() % 4 == 0 ? kUtf8Header : kPlainHeader;
    const std::size_t sliceBytes = std::uniform_int_distribution<std::size_t>(1, 120)(random);
    SCOPED_TRACE("round " + std::to_string(round));
    ExpectSameAsWholePage(body, header, sliceBytes);
    if (HasFailure()) return;
  }
}

// A stop between slices: what was appended is the first names of the page,
// whole, and the count says how many.
TEST(PageSlicesTest, StopBetweenSlicesKeepsTheWholeNamesAppended) {
  const Bytes body = Rows(2000, "\n");
  const std::vector<Text> expected = WholePageNames(body, kPlainHeader);
  for (int stopAfter : {1, 5, 20}) {
    CollectingView view(stopAfter);
    const PageNames names = AppendPageInSlices(view, body, kPlainHeader, 1000);
    EXPECT_TRUE(names.stopped);
    EXPECT_EQ(view.appends, stopAfter);
    ASSERT_GT(names.count, 0);
    ASSERT_LT(names.count, static_cast<int>(expected.size()));
    EXPECT_TRUE(view.output == Decorated(expected, static_cast<std::size_t>(names.count)))
        << "after " << stopAfter << " appends";
  }
}

TEST(PageSlicesTest, LastSliceIsNoStop) {
  const Bytes body = Rows(50, "\n");
  CollectingView view(1);  // says stop once the only slice is appended
  const PageNames names = AppendPageInSlices(view, body, kPlainHeader);
  EXPECT_FALSE(names.stopped);
  EXPECT_EQ(names.count, 50);
}

// Besides the body, a page holds about one slice's work at a time: its
// text, UTF-16 copy, matches and names, not the page's.
TEST(PageSlicesTest, HoldsLittleMoreThanTheBody) {
  if (!testing::kResidentMemoryTellsLeaks) GTEST_SKIP() << "sanitizers hold freed memory back";
  constexpr std::size_t kBodyBytes = 64 << 20;
  Bytes body;
  body.reserve(kBodyBytes);
  for (int i = 0; body.size() < kBodyBytes - 64; ++i)
    body += "<a username=\"u\">" + std::to_string(i) + "</a>\n";
  class CountingView : public RunView {
   public:
    Text ForumName() const override { return "abc"; }
    bool IsOptionOn(NameOption) const override { return false; }
    void AppendText(const Text& text) override { bytes += text.size(); }
    bool ShouldStop() const override { return false; }
    std::size_t bytes = 0;
  } view;
  testing::ResetPeakResident();
  const long before = testing::ResidentKb();
  const PageNames names = AppendPageInSlices(view, std::move(body), kPlainHeader);
  const long aboveKb = testing::PeakResidentKb() - before;
  EXPECT_GT(names.count, 2'000'000);
  EXPECT_LT(aboveKb, 32 << 10) << "KB above the body while the page ran";
}


// Rows fall across slice ends wherever the slices fall: each record is
// read from its whole row, as in one slice of the whole page. Rows on
// lines of their own, and rows all on one line.
class RecordSlicesTest : public ::testing::TestWithParam<std::tuple<bool, std::size_t>> {};

TEST_P(RecordSlicesTest, RecordsAreThoseOfThePageInOneSlice) {
  class RecordsView : public CollectingView {
   public:
    bool WantsMemberRecords() const override { return true; }
    void AppendMembers(const std::vector<MemberRecord>& members) override {
      records.insert(records.end(), members.begin(), members.end());
    }
    std::vector<MemberRecord> records;
  };
  const auto [oneLine, sliceBytes] = GetParam();
  std::string rows;
  for (int i = 0; i < 200; ++i) {
    rows += "<tr class=\"drl_list_item\">\n<td class=\"drl_item_index\"><span>" +
            std::to_string(i + 1) + "</span></td>\n<td class=\"drl_item_name\"><a href=\"/home/"
            "main?un=%BC%D7&fr=furank\" username=\"%BC%D7" + std::to_string(i) + "\">\xBC\xD7" +
            std::to_string(i) + "</a>" + (i % 3 == 0 ? "<div class=\"drl_item_vip\"></div>" : "") +
            "</td>\n<td class=\"drl_item_title\"><div class=\"bg_lv" + std::to_string(i % 18) +
            "\"></div></td>\n<td class=\"drl_item_exp\"><span>" + std::to_string(5000 - i) +
            "</span></td>\n</tr>\n";
  }
  if (oneLine) std::erase(rows, '\n');
  const Bytes body = "<html><body><table>\n" + rows + "</table></body></html>\n";
  RecordsView whole;
  (void)AppendPageInSlices(whole, body, kPlainHeader, body.size(), 2);
  ASSERT_EQ(whole.records.size(), 200u);
  ASSERT_EQ(whole.records[199].experience, 4801);
  ASSERT_EQ(whole.records[199].userName, "\xE7\x94\xB2" "199");
  RecordsView sliced;
  (void)AppendPageInSlices(sliced, body, kPlainHeader, sliceBytes, 2);
  ASSERT_GT(sliced.appends, 2) << "the page went in one slice";
  ASSERT_EQ(sliced.records.size(), whole.records.size());
  for (std::size_t i = 0; i < whole.records.size(); ++i)
    ASSERT_EQ(sliced.records[i], whole.records[i]) << "record " << i;
}

INSTANTIATE_TEST_SUITE_P(Slices, RecordSlicesTest,
                         ::testing::Combine(::testing::Bool(),
                                            ::testing::Values(std::size_t{1} << 10,
                                                              std::size_t{3000},
                                                              std::size_t{16} << 10)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param) ? "OneLine" : "RowLines") +
                                  "_" + std::to_string(std::get<1>(info.param));
                         });

// A view that lists members gets a record for every name of every slice,
// in order, with the page and the rank counted across the slices.
TEST(PageSlicesTest, AViewThatListsMembersGetsARecordPerNameAcrossSlices) {
  class RecordingView : public CollectingView {
   public:
    bool WantsMemberRecords() const override { return true; }
    void AppendMembers(const std::vector<MemberRecord>& members) override {
      records.insert(records.end(), members.begin(), members.end());
    }
    std::vector<MemberRecord> records;
  };
  const Bytes body = Rows(300, "\n");
  const std::vector<Text> expected = WholePageNames(body, kPlainHeader);
  RecordingView view;
  const PageNames names = AppendPageInSlices(view, body, kPlainHeader, 1000, 3);
  ASSERT_GT(view.appends, 1) << "the page went in one slice";
  ASSERT_EQ(view.records.size(), expected.size());
  EXPECT_EQ(names.count, static_cast<int>(expected.size()));
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(view.records[i].page, 3);
    EXPECT_EQ(view.records[i].rank, static_cast<std::int64_t>(40 + i + 1)) << i;
    EXPECT_EQ(view.records[i].name, GbkToQString(expected[i]).toStdString()) << i;
  }
}

}  // namespace
}  // namespace velkaro
