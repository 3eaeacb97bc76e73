// The member table formats: the CSV's exact bytes, what Python's csv and
// json modules read back from both, JSON that ends whole however few
// members came, and the plain lines in both encodings.
#include "cli/member_formats.h"

#include <gtest/gtest.h>

#include "support/member_tables.h"
#include "support/servers.h"

namespace velkaro {
namespace {

// Braces fill MemberRecord by position, so the parameters keep the order of its fields. Page and
// rank share a type: swapped, they would still compile. The optionals let a case leave a field
// out.
MemberRecord Record(std::int64_t page, std::int64_t rank, std::string name,
                    std::optional<std::string> user, std::optional<int> level,
                    std::optional<std::int64_t> experience, std::optional<bool> vip) {
  return MemberRecord{page, rank, std::move(name), std::move(user), level, experience, vip};
}

// Names a spreadsheet or a CSV reader could take wrongly, and fields left
// empty.
std::vector<MemberRecord> AwkwardRecords() {
  // Tests pick from this list by position: the JSON test takes [2] for its missing fields and [5]
  // for its line breaks, and the read-back test splits after the first four, which are page 1. Add
  // new records at the end.
  return {
      Record(1, 1, "\xE5\x86\xA0\xE5\x86\x9B", "\xE4\xB8\x82", 18, 98765, true),  // 冠军, 丂
      Record(1, 2, "a,b", "say \"hi\"", 3, 0, false),
      Record(1, 3, "=HYPERLINK(\"x\")", "+86", std::nullopt, std::nullopt, std::nullopt),
      Record(1, 4, "-1", "@all", 1, 1, false),
      Record(2, 21, "'quoted", "\ttab", 2, 2, false),
      Record(2, 22, "\rcr", "two\r\nlines", 3, 3, false),
      Record(2, 23, "", std::nullopt, 4, 123456789012345678, true),
      Record(2, 24, "a=b \xF0\x9F\x98\x80", "mid-dle", 5, 5, false),
  };
}

// Gives the whole table as a run would: the opening once, one Members call for each page, even an
// empty one, then the closing. Each table gets a writer of its own.
QByteArray Written(MemberWriter& writer, const std::vector<std::vector<MemberRecord>>& pages) {
  QByteArray out = writer.Opening();
  for (const std::vector<MemberRecord>& page : pages) out += writer.Members(page);
  return out + writer.Closing();
}

TEST(CsvFormatTest, ByteOrderMarkHeaderCrLfQuotingAndFormulasKeptAsText) {
  const std::unique_ptr<MemberWriter> csv =
      MakeMemberWriter(OutputFormat::kCsv, false, FileEncoding::kUtf8);
  const QByteArray bytes = Written(*csv, {AwkwardRecords()});
  // A cell that begins with =, +, -, @, an apostrophe, a tab or a CR gets an apostrophe in front;
  // quoting comes after. So =HYPERLINK("x") becomes '=HYPERLINK("x"), then, for its quotes,
  // "'=HYPERLINK(""x"")". 'quoted gets a second apostrophe, so a reader that strips one gets every
  // name back. A sign further in, as in a=b, changes nothing. An empty name and a missing one both
  // give an empty cell.
  EXPECT_EQ(bytes.toStdString(),
            "\xEF\xBB\xBFpage,rank,name,user_name,level,experience,vip\r\n"
            "1,1,\xE5\x86\xA0\xE5\x86\x9B,\xE4\xB8\x82,18,98765,true\r\n"
            "1,2,\"a,b\",\"say \"\"hi\"\"\",3,0,false\r\n"
            "1,3,\"'=HYPERLINK(\"\"x\"\")\",'+86,,,\r\n"
            "1,4,'-1,'@all,1,1,false\r\n"
            "2,21,''quoted,'\ttab,2,2,false\r\n"
            "2,22,\"'\rcr\",\"two\r\nlines\",3,3,false\r\n"
            "2,23,,,4,123456789012345678,true\r\n"
            "2,24,a=b \xF0\x9F\x98\x80,mid-dle,5,5,false\r\n");
}

// One table format to read back. The extension names the file and also tells the Python reader
// which format to expect; the name ends the test's name, so it may hold only letters and digits.
struct ReadBackCase {
  std::string name;
  OutputFormat format;
  std::string extension;
};

// GoogleTest finds this by the argument's namespace and prints the case's name in place of its raw
// bytes.
void PrintTo(const ReadBackCase& c, std::ostream* os) {
  *os << c.name;
}

class ReadBackTest : public ::testing::TestWithParam<ReadBackCase> {};

TEST_P(ReadBackTest, PythonReadsExactlyTheRecordsWritten) {
  const ReadBackCase& c = GetParam();
  // Eight records go in as four, none and four: the empty page between them must leave no trace,
  // such as a stray comma in the JSON.
  const std::vector<MemberRecord> records = AwkwardRecords();
  const std::unique_ptr<MemberWriter> writer =
      MakeMemberWriter(c.format, false, FileEncoding::kUtf8);
  // Page by page, as the run hands them over.
  const QByteArray bytes = Written(
      *writer, {{records.begin(), records.begin() + 4}, {}, {records.begin() + 4, records.end()}});
  testing::TempDir dir;
  dir.Write("members." + c.extension, bytes.toStdString());
  const testing::PythonRead read =
      testing::ReadTableWithPython(dir, dir.Path() + "/members." + c.extension, c.extension);
  ASSERT_TRUE(read.ran) << read.errors;
  EXPECT_EQ(read.records, testing::RecordLines(records));
}

TEST_P(ReadBackTest, WithoutMembersTheTableIsWholeAndEmpty) {
  const ReadBackCase& c = GetParam();
  const std::unique_ptr<MemberWriter> writer =
      MakeMemberWriter(c.format, false, FileEncoding::kUtf8);
  testing::TempDir dir;
  // Two empty pages still mean two Members calls, and neither may write anything that breaks the
  // table.
  dir.Write("members." + c.extension, Written(*writer, {{}, {}}).toStdString());
  const testing::PythonRead read =
      testing::ReadTableWithPython(dir, dir.Path() + "/members." + c.extension, c.extension);
  // Checked first, so that a reader that failed to run can't pass for an empty table.
  ASSERT_TRUE(read.ran) << read.errors;
  EXPECT_TRUE(read.records.empty());
}

INSTANTIATE_TEST_SUITE_P(Formats, ReadBackTest,
                         ::testing::Values(ReadBackCase{"Csv", OutputFormat::kCsv, "csv"},
                                           ReadBackCase{"Json", OutputFormat::kJson, "json"}),
                         [](const auto& info) { return info.param.name; });

TEST(JsonFormatTest, OneObjectPerLineNumbersAsNumbersNullForWhatIsMissing) {
  const std::unique_ptr<MemberWriter> json =
      MakeMemberWriter(OutputFormat::kJson, false, FileEncoding::kUtf8);
  const std::vector<MemberRecord> records = AwkwardRecords();
  // The records come from two pages, so the comma after the first has to be written across a page
  // boundary, and none follows the last. Unlike the CSV, JSON puts no apostrophe before the
  // formula.
  EXPECT_EQ(Written(*json, {{records[2]}, {records[5]}}).toStdString(),
            "[\n"
            "{\"page\": 1, \"rank\": 3, \"name\": \"=HYPERLINK(\\\"x\\\")\", \"user_name\": "
            "\"+86\", \"level\": null, \"experience\": null, \"vip\": null},\n"
            "{\"page\": 2, \"rank\": 22, \"name\": \"\\rcr\", \"user_name\": \"two\\r\\nlines\", "
            "\"level\": 3, \"experience\": 3, \"vip\": false}\n"
            "]\n");
}

TEST(LinesFormatTest, OneNamePerLineInEitherEncodingWithOrWithoutTheAtSign) {
  const std::vector<MemberRecord> records = {
      Record(1, 1, "\xE5\x86\xA0\xE5\x86\x9B", std::nullopt, 1, 1, false),
      Record(1, 2, "two\r\nlines", std::nullopt, 1, 1, false),
      Record(1, 3, "\xF0\x9F\x98\x80", std::nullopt, 1, 1, false)};
  const std::unique_ptr<MemberWriter> utf8 =
      MakeMemberWriter(OutputFormat::kLines, false, FileEncoding::kUtf8);
  // CR and LF each become a space, hence the two spaces in "two  lines": a name with a break in it
  // still takes one line.
  EXPECT_EQ(Written(*utf8, {records}).toStdString(),
            "\xE5\x86\xA0\xE5\x86\x9B\ntwo  lines\n\xF0\x9F\x98\x80\n");
  const std::unique_ptr<MemberWriter> gbk =
      MakeMemberWriter(OutputFormat::kLines, true, FileEncoding::kGbk);
  // GBK has no emoji, so that name is written as a single '?'.
  EXPECT_EQ(Written(*gbk, {records}).toStdString(), "@\xB9\xDA\xBE\xFC\n@two  lines\n@?\n");
}

}  // namespace
}  // namespace velkaro
