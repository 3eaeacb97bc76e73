// The member tables through the command line, as a process against a
// capture server serving pages in the service's markup: every format lists
// the same members, an option a format does not take is a bad argument,
// and a JSON table stopped by Ctrl+C still ends whole.
#include <gtest/gtest.h>
#include <signal.h>

#include <QTest>

#include "cli/command_line.h"
#include "run/extraction_run.h"
#include "run/name_decoration.h"
#include "support/cli_process.h"
#include "support/forum_pages.h"
#include "support/member_tables.h"
#include "support/servers.h"
#include "text/qstring_gbk.h"

namespace velkaro {
namespace {

using forum::MemberRow;
using testing::CannedReply;
using testing::CaptureServer;
using testing::CliResult;
using testing::HttpResponse;

// A row, and the record it gives on its page.
struct Member {
  // What the server puts in the markup: GBK bytes, with references such as &quot; still in place.
  MemberRow row;
  // What the tables must give for that row: UTF-8, with the references resolved.
  MemberRecord record;
};

// Unlike MemberRecord's own fields, none of these is optional: each row served here has a user
// name, a level, experience and a vip state.
MemberRecord Record(std::int64_t page, std::int64_t rank, std::string name, std::string user,
                    int level, std::int64_t experience, bool vip) {
  return MemberRecord{page, rank, std::move(name), std::move(user), level, experience, vip, {}};
}

// Three pages: the first three without numbers, names a CSV must quote or
// keep from running, references, characters only GBK has; page 3 ends
// the list.
const std::vector<std::vector<Member>>& Pages() {
  // Built once and kept to the end of the program, so the server's replies and the expected
  // records come from the same data. Page 1 has five rows, yet page 2 starts at rank 21: a rank
  // counted on from the rows before would be 6 and fail. The first three rows have 0 for their
  // number and still must come out as ranks 1, 2 and 3.
  static const std::vector<std::vector<Member>> pages = {
      {
          {{"\xB9\xDA\xBE\xFC", "\xB9\xDA\xBE\xFC", 0, 18, 98765, true},
           Record(1, 1, "\xE5\x86\xA0\xE5\x86\x9B", "\xE5\x86\xA0\xE5\x86\x9B", 18, 98765, true)},
          {{"a,b", "a,b", 0, 15, 5000}, Record(1, 2, "a,b", "a,b", 15, 5000, false)},
          {{"say &quot;hi&quot;", "hi", 0, 14, 4000},
           Record(1, 3, "say \"hi\"", "hi", 14, 4000, false)},
          {{"=SUM(A1)", "=SUM(A1)", 4, 13, 3000, false, true},
           Record(1, 4, "=SUM(A1)", "=SUM(A1)", 13, 3000, false)},
          {{"\x81\x40&amp;&#x1F600;", "\x81\x40", 5, 12, 2000, false, false,
            MemberRow::UserNameIn::kLinkOnly},
           Record(1, 5, "\xE4\xB8\x82&\xF0\x9F\x98\x80", "\xE4\xB8\x82", 12, 2000, false)},
      },
      {
          {{"@all", "x", 21, 9, 900, true}, Record(2, 21, "@all", "x", 9, 900, true)},
          {{"-_-", "y", 22, 8, 800}, Record(2, 22, "-_-", "y", 8, 800, false)},
      },
      {
          {{"last", "z", 41, 1, 1}, Record(3, 41, "last", "z", 1, 1, false)},
      },
  };
  return pages;
}

std::string PageBody(int page) {
  std::vector<MemberRow> rows;
  // Pages count from 1, the vector from 0. A page outside the list gets a ranking page without
  // rows instead of an index past the end.
  if (page >= 1 && page <= static_cast<int>(Pages().size()))
    for (const Member& member : Pages()[static_cast<std::size_t>(page - 1)])
      rows.push_back(member.row);
  return forum::RankingPage(rows, 3);
}

// The server's handler: it answers by the page number in the request alone, so a page asked for
// twice gets the same body.
CannedReply PageReply(const std::string& request) {
  return CannedReply{HttpResponse(PageBody(forum::PageOfRequest(request)))};
}

// The expected records of pages 1 to throughPage, in page order: 5 + 2 + 1 = 8 for 3, and 7 for 2.
// There is no bounds check, so throughPage must not exceed the three pages.
std::vector<MemberRecord> Records(int throughPage) {
  std::vector<MemberRecord> records;
  for (int page = 1; page <= throughPage; ++page)
    for (const Member& member : Pages()[static_cast<std::size_t>(page - 1)])
      records.push_back(member.record);
  return records;
}

// The probe takes the host and port as its first argument, ahead of the command line's own
// options, which sends the run to this test's server. whileRunning, when given, gets the live
// process, for instance to send it a signal.
CliResult RunCli(const CaptureServer& server, const QStringList& arguments,
                 const std::function<void(QProcess&)>& whileRunning = {}) {
  return testing::RunCliProcess(
      VELKARO_COMMAND_LINE_PROBE,
      QStringList{QString::fromStdString("127.0.0.1:" + std::to_string(server.Port()))} + arguments,
      whileRunning);
}

// The options under test come after a valid forum and page range, so a refusal can only be about
// them.
QStringList Arguments(const QStringList& more) {
  return QStringList{"--forum", "abc", "--pages", "3"} + more;
}

TEST(MemberTableTest, EveryFormatListsTheSameMembers) {
  CaptureServer server(PageReply);
  testing::TempDir dir;
  const std::vector<MemberRecord> records = Records(3);

  const CliResult text = RunCli(server, Arguments({"--format", "text"}));
  ASSERT_EQ(text.exitCode, kExitAllPagesFetched) << text.err.toStdString();
  // Put together from the raw row names by DecoratedName, with both switches off: this checks the
  // command line against that function, not against bytes spelled out here.
  Text names;
  for (const auto& page : Pages())
    for (const Member& member : page) names += DecoratedName(member.row.name, false, false);
  EXPECT_EQ(text.out.toStdString(), GbkToQString(names).toUtf8().toStdString());

  const CliResult lines = RunCli(server, Arguments({"--format", "lines"}));
  ASSERT_EQ(lines.exitCode, kExitAllPagesFetched) << lines.err.toStdString();
  std::string expectedLines;
  // None of these names holds a line break, so each is expected unchanged with a newline after it.
  for (const MemberRecord& record : records) expectedLines += record.name + "\n";
  EXPECT_EQ(lines.out.toStdString(), expectedLines);

  // The tables go to a file, since the Python reader takes a path; the format's name serves as
  // extension and as the reader's choice of parser.
  for (const std::string format : {"csv", "json"}) {
    const std::string file = dir.Path() + "/members." + format;
    const CliResult table = RunCli(server, Arguments({"--format", QString::fromStdString(format),
                                                      "--output", QString::fromStdString(file)}));
    ASSERT_EQ(table.exitCode, kExitAllPagesFetched) << table.err.toStdString();
    // Only the end is compared, so progress lines may come before it. The 8 names are the 5, 2 and
    // 1 rows of the three pages.
    EXPECT_TRUE(table.err.endsWith("velkaro: 3 pages, 8 names\n")) << table.err.toStdString();
    const testing::PythonRead read = testing::ReadTableWithPython(dir, file, format);
    ASSERT_TRUE(read.ran) << format << ": " << read.errors;
    EXPECT_EQ(read.records, testing::RecordLines(records)) << format;
  }
}

TEST(MemberTableTest, LinesTakeTheAtSignAndGbk) {
  CaptureServer server(PageReply);
  const CliResult lines =
      RunCli(server, Arguments({"--format", "lines", "--at", "--encoding", "gbk"}));
  ASSERT_EQ(lines.exitCode, kExitAllPagesFetched) << lines.err.toStdString();
  QString expected;
  // Starts from the UTF-8 records and converts the whole text once, below, so the '@' and the
  // newline go through the same conversion as the names.
  for (const MemberRecord& record : Records(3))
    expected += u'@' + QString::fromStdString(record.name) + u'\n';
  EXPECT_EQ(lines.out.toStdString(), QStringToGbk(expected));
  // Spells out the bytes of page 1's fifth name, so that a mistake in QStringToGbk, which made the
  // expected text above, can't hide itself: 81 40 is the character only GBK has, &amp; has become
  // & and the emoji '?'.
  EXPECT_TRUE(lines.out.contains("@\x81\x40&?\n")) << "the character GBK lacks as '?'";
}

// A command line to refuse. The text in says is the whole message between "velkaro: " and the
// blank line before the usage.
struct OptionCase {
  std::string name;
  QStringList arguments;
  std::string says;
};

void PrintTo(const OptionCase& c, std::ostream* os) {
  *os << c.name;
}

class FormatOptionTest : public ::testing::TestWithParam<OptionCase> {};

TEST_P(FormatOptionTest, AnOptionTheFormatDoesNotTakeIsABadArgument) {
  CaptureServer server(PageReply);
  const CliResult result = RunCli(server, Arguments(GetParam().arguments));
  EXPECT_EQ(result.exitCode, kExitBadArguments);
  const std::string err = result.err.toStdString();
  // Searching backwards from position 0 can match only at the very start, so nothing may be
  // printed ahead of the message.
  EXPECT_EQ(err.rfind("velkaro: " + GetParam().says + "\n\nUsage: ", 0), 0u) << err;
  EXPECT_TRUE(result.out.isEmpty());
  // The refusal must come before any page is asked for.
  EXPECT_EQ(server.Requests().size(), 0u);
}

// LineBreakWithJson gives its option ahead of --format, so the check can't be made until all
// options are read. Utf8WithCsv names the very encoding a CSV is written in and is still refused:
// what counts is that the option was given, not its value.
INSTANTIATE_TEST_SUITE_P(
    Cases, FormatOptionTest,
    ::testing::Values(
        OptionCase{"UnknownFormat",
                   {"--format", "xml"},
                   "The format must be text, lines, csv or json, not 'xml'."},
        OptionCase{"LineBreakWithLines",
                   {"--format", "lines", "--line-break"},
                   "--line-break applies to the text format only, not to lines."},
        OptionCase{"LineBreakWithJson",
                   {"--line-break", "--format", "json"},
                   "--line-break applies to the text format only, not to json."},
        OptionCase{"AtSignWithCsv",
                   {"--format", "csv", "--at"},
                   "--at applies to the text and lines formats only, not to csv."},
        OptionCase{"GbkWithJson",
                   {"--format", "json", "--encoding", "gbk"},
                   "--encoding applies to the text and lines formats only: json is always "
                   "written as UTF-8."},
        OptionCase{"Utf8WithCsv",
                   {"--format", "csv", "--encoding", "utf-8"},
                   "--encoding applies to the text and lines formats only: csv is always "
                   "written as UTF-8."},
        OptionCase{"AppendWithJson",
                   {"--format", "json", "--output", "names.json", "--append"},
                   "--append applies to the text and lines formats only: a json file holds one "
                   "table."}),
    [](const auto& info) { return info.param.name; });

// Help is a success: it goes to standard output with the exit code of a complete run, and needs no
// forum, so Arguments is left out.
TEST(MemberTableTest, HelpNamesTheFormats) {
  CaptureServer server(PageReply);
  const CliResult help = RunCli(server, {"--help"});
  EXPECT_EQ(help.exitCode, kExitAllPagesFetched);
  EXPECT_TRUE(help.out.contains("--format <text|lines|csv|json>")) << help.out.toStdString();
}

// Ctrl+C while page 3 is in flight, the table written to a file or to
// standard output.
class InterruptedTableTest : public ::testing::TestWithParam<bool> {};

TEST_P(InterruptedTableTest, JsonStoppedByCtrlCIsWholeWithTheFinishedPages) {
  const bool toFile = GetParam();
  CaptureServer server([](const std::string& request) {
    // Page 3 stays open, so the run can't finish by itself before the signal reaches it.
    if (forum::PageOfRequest(request) == 3) return CannedReply{"", -1};  // never answers
    return PageReply(request);
  });
  testing::TempDir dir;
  // Both variants end with the JSON at this path: the program writes it there itself, or the test
  // saves its standard output there, and one check serves both.
  const std::string file = dir.Path() + "/members.json";
  QStringList arguments = Arguments({"--format", "json"});
  if (toFile) arguments << "--output" << QString::fromStdString(file);
  const CliResult result = RunCli(server, arguments, [&](QProcess& process) {
    // Waits up to ten seconds for the third request, letting Qt handle events between looks. The
    // result isn't used: the count below fails the test on a timeout, and also if a page was asked
    // for twice.
    testing::Eventually([&] { return server.Requests().size() >= 3; }, std::chrono::seconds(10),
                        [] { QTest::qWait(10); });
    ASSERT_EQ(server.Requests().size(), 3u);
    const auto pid = static_cast<pid_t>(process.processId());
    // processId gives 0 once the process has ended, and kill with 0 would signal the test's own
    // process group. An ASSERT here leaves only the lambda; the checks after RunCli still run.
    ASSERT_GT(pid, 0) << "the command line is not running";
    kill(pid, SIGINT);
  });
  EXPECT_EQ(result.exitCode, kExitInterrupted) << result.err.toStdString();
  if (!toFile) dir.Write("members.json", result.out.toStdString());
  const testing::PythonRead read = testing::ReadTableWithPython(dir, file, "json");
  ASSERT_TRUE(read.ran) << read.errors;
  // The seven members of pages 1 and 2. That Python could parse the file at all shows the array
  // was closed after the signal.
  EXPECT_EQ(read.records, testing::RecordLines(Records(2)));
}

INSTANTIATE_TEST_SUITE_P(Outputs, InterruptedTableTest, ::testing::Bool(), [](const auto& info) {
  return info.param ? std::string("ToFile") : std::string("ToStandardOutput");
});

}  // namespace
}  // namespace velkaro
