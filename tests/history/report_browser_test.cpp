// `velkaro report` as a process, its page opened in headless Chromium: the
// DOM after the page's script ran holds the tables with every row, the
// charts with a point per complete crawl and a bar per value, names made
// to break out of the markup as plain text (and none of their script run),
// and the member table sorted and filtered as the address asks. One crawl
// says there is nothing to compare with; no crawl is one sentence, exit 2.
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>

#include "cli/command_line.h"
#include "headless_chromium.h"
#include "history_fixture.h"
#include "support/cli_process.h"
#include "support/servers.h"

namespace velkaro {
namespace {

using testing::CliResult;
using testing::RecordCrawl;
using testing::TempDir;
using testing::TestMember;

// Names that would run a script or add an element if written unescaped.
const std::string kScriptName =
    "</script><script>document.documentElement.setAttribute('data-pwned','1')</script>";
const std::string kSvgName =
    "\"><svg onload=\"document.documentElement.setAttribute('data-pwned','2')\">";
const std::string kAttributeName = "x' onmouseover='document.title=1";
const QString kForum = QStringLiteral("吧\"><svg onload=alert(1)></title><b>");

constexpr int kMembers = 45;  // three pages of 20 and a few
const QDateTime kFirstDay(QDate(2026, 2, 1), QTime(21, 30), QTimeZone(8 * 3600));

CliResult Report(const QStringList& arguments) {
  return testing::RunCliProcess(VELKARO_COMMAND_LINE_PROBE,
                                QStringList{"127.0.0.1:9", "report"} + arguments);
}

// Crawl `n`'s members: u(2n) to u(2n+44), so that two join and two leave
// from one crawl to the next; experience in no order of rank; the newest
// crawl holds the names above, and u21 swapped places with u20 in it.
std::vector<MemberRecord> CrawlMembers(int n, bool newest) {
  std::vector<MemberRecord> members;
  for (int i = 2 * n; i < 2 * n + kMembers; ++i) {
    std::string name = "会员" + std::to_string(i);
    if (newest && i == 10) name = kScriptName;
    if (newest && i == 11) name = kSvgName;
    if (newest && i == 12) name = kAttributeName;
    members.push_back(TestMember(static_cast<std::int64_t>(members.size()) + 1, name,
                                 "u" + std::to_string(i), 1 + i % 9,
                                 1000 + (i * 37 % 101) * 5 + n));
  }
  if (newest) {  // u21 climbs past u20
    std::swap(members[20 - 2 * n], members[21 - 2 * n]);
    std::swap(members[20 - 2 * n].rank, members[21 - 2 * n].rank);
  }
  return members;
}

// The text of `html` as the DOM writes text: & < > as references.
QString AsDomText(const std::string& text) {
  return QString::fromStdString(text)
      .replace('&', QStringLiteral("&amp;"))
      .replace('<', QStringLiteral("&lt;"))
      .replace('>', QStringLiteral("&gt;"));
}

// The element with id `id` in the DOM, from its start tag to `end`.
QString Element(const QString& dom, const QString& start, const QString& end) {
  const int from = dom.indexOf(start);
  if (from < 0) return {};
  const int to = dom.indexOf(end, from);
  return to < 0 ? QString() : dom.mid(from, to + end.size() - from);
}

QStringList Captures(const QString& text, const QString& pattern) {
  QStringList found;
  QRegularExpressionMatchIterator it = QRegularExpression(pattern).globalMatch(text);
  while (it.hasNext()) found << it.next().captured(1);
  return found;
}

// The rows of the member table: the cells of each, and whether it is hidden.
struct DomRow {
  QStringList cells;
  bool hidden = false;
};

std::vector<DomRow> MemberRows(const QString& dom) {
  const QString table = Element(dom, QStringLiteral("<table id=\"members\""), "</table>");
  std::vector<DomRow> rows;
  for (const QString& row : Captures(table, QStringLiteral("(<tr[^>]*>.*?</tr>)"))) {
    if (row.contains(QStringLiteral("<th"))) continue;
    rows.push_back({Captures(row, QStringLiteral("<td>(.*?)</td>")),
                    row.startsWith(QStringLiteral("<tr hidden"))});
  }
  return rows;
}

class ReportInBrowserTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    database_ = QString::fromStdString(dir_->Path() + "/crawls.db");
    page_ = QString::fromStdString(dir_->Path() + "/report.html");
    QString error;
    for (int n = 0; n < kCrawls; ++n) {
      const CrawlStatus status = n == 2 ? CrawlStatus::kStopped : CrawlStatus::kComplete;
      ASSERT_NE(RecordCrawl(database_, kForum, CrawlMembers(n, n + 1 == kCrawls), status,
                            kFirstDay.addDays(n), error),
                0)
          << error.toStdString();
    }
    const CliResult result = Report({"--db", database_, "--forum", kForum, "--output", page_});
    ASSERT_EQ(result.exitCode, kExitAllPagesFetched) << result.err.toStdString();
  }
  static void TearDownTestSuite() { delete dir_; }

  // The DOM of the report with `fragment` in its address, after its script ran.
  static QString Dom(const QString& fragment = {}) {
    const std::optional<QByteArray> dom =
        testing::DumpDom(page_, fragment, QString::fromStdString(dir_->Path() + "/profile"));
    EXPECT_TRUE(dom) << "chromium did not load the page";
    return dom ? QString::fromUtf8(*dom) : QString();
  }

  static constexpr int kCrawls = 5;  // the third stopped: four complete
  static inline TempDir* dir_ = nullptr;
  static inline QString database_;
  static inline QString page_;
};

TEST_F(ReportInBrowserTest, TablesAndChartsHoldEveryCrawlAndMember) {
  const QString dom = Dom();
  EXPECT_TRUE(dom.contains(QStringLiteral("<html lang=\"en\" data-script=\"ran\">")))
      << "the page's own script did not run under its policy";
  const std::vector<MemberRecord> newest = CrawlMembers(kCrawls - 1, true);
  const std::vector<DomRow> rows = MemberRows(dom);
  ASSERT_EQ(rows.size(), newest.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    ASSERT_EQ(rows[i].cells.size(), 6);
    EXPECT_EQ(rows[i].cells[0], QString::number(newest[i].rank));
    EXPECT_EQ(rows[i].cells[1], AsDomText(newest[i].name));
    EXPECT_FALSE(rows[i].hidden);
  }
  EXPECT_TRUE(dom.contains(QStringLiteral("<span id=\"crawl-count\">4</span>")));
  EXPECT_TRUE(
      dom.contains(QStringLiteral("<span id=\"members-now\">%1</span>").arg(newest.size())));

  // A point per complete crawl, each with its member count.
  const QString members = Element(dom, QStringLiteral("<svg id=\"members-chart\""), "</svg>");
  QStringList expected;
  for (const int n : {0, 1, 3, 4}) expected << QString::number(CrawlMembers(n, false).size());
  EXPECT_EQ(Captures(members, QStringLiteral("<circle class=\"point\"[^>]*data-value=\"(\\d+)\"")),
            expected);
  // Joined and left per crawl after the first: two of each every time, four
  // across the stopped crawl, which is not compared.
  const QString changes = Element(dom, QStringLiteral("<svg id=\"changes-chart\""), "</svg>");
  EXPECT_EQ(Captures(changes, QStringLiteral("class=\"up\"[^>]*data-value=\"(\\d+)\"")),
            QStringList({"2", "4", "2"}));
  EXPECT_EQ(Captures(changes, QStringLiteral("class=\"down\"[^>]*data-value=\"(\\d+)\"")),
            QStringList({"2", "4", "2"}));
  // Levels 1..9, the crawl before beside the newest.
  const QString levels = Element(dom, QStringLiteral("<svg id=\"levels-chart\""), "</svg>");
  EXPECT_EQ(Captures(levels, QStringLiteral("class=\"first\"[^>]*data-value=\"(\\d+)\"")).size(),
            9);
  EXPECT_EQ(Captures(levels, QStringLiteral("class=\"second\"[^>]*data-value=\"(\\d+)\"")).size(),
            9);

  // The newest diff: crawl 3's members against crawl 4's.
  const QString joined = Element(dom, QStringLiteral("<table id=\"joined\""), "</table>");
  EXPECT_EQ(Captures(joined, QStringLiteral("<tr><td>(.*?)</td>")),
            QStringList({"会员51", "会员52"}));
  const QString left = Element(dom, QStringLiteral("<table id=\"left\""), "</table>");
  EXPECT_EQ(Captures(left, QStringLiteral("<tr><td>(.*?)</td>")), QStringList({"会员6", "会员7"}));
  // u21 climbed past u20 (rank 16 to 13); the 42 others in both only shifted.
  const QString climbed = Element(dom, QStringLiteral("<table id=\"climbed\""), "</table>");
  EXPECT_EQ(Captures(climbed, QStringLiteral("(<tr><td>.*?</tr>)")),
            QStringList({"<tr><td>会员21</td><td>u21</td><td>16</td><td>13</td><td>1</td></tr>"}));
  EXPECT_TRUE(dom.contains(QStringLiteral("Nobody fell behind another member.")));
  EXPECT_TRUE(
      dom.contains(QStringLiteral("<p id=\"shifted\">42 ranks shifted by joins and leaves.</p>")));
}

TEST_F(ReportInBrowserTest, NamesMadeToBreakOutStayText) {
  const QString dom = Dom();
  for (const std::string& name : {kScriptName, kSvgName, kAttributeName})
    EXPECT_TRUE(dom.contains(QStringLiteral("<td>") + AsDomText(name) + QStringLiteral("</td>")))
        << name;
  EXPECT_TRUE(dom.contains(QStringLiteral("<h1 id=\"forum\" lang=\"zh-CN\">") +
                           AsDomText(kForum.toStdString()) + QStringLiteral("</h1>")));
  EXPECT_EQ(dom.count(QStringLiteral("<script")), 1) << "only the page's own script";
  EXPECT_EQ(dom.count(QRegularExpression(QStringLiteral("<svg\\b"))), 3) << "only the charts";
  EXPECT_FALSE(dom.contains(QRegularExpression(QStringLiteral("<[a-z][^>]*\\son[a-z]+="))))
      << "no element carries a handler";
  EXPECT_FALSE(dom.contains(QStringLiteral("data-pwned=\""))) << "a name's script ran";
}

struct TableStateCase {
  const char* name;
  const char* fragment;
  int sortColumn;  // -1: the crawl's order
  bool descending;
  const char* filter;  // rows whose name or user name holds it show
};

class ReportTableStateTest : public ReportInBrowserTest,
                             public ::testing::WithParamInterface<TableStateCase> {};

TEST_P(ReportTableStateTest, TheTableSortsAndFiltersAsTheAddressSays) {
  const TableStateCase& c = GetParam();
  std::vector<MemberRecord> expected = CrawlMembers(kCrawls - 1, true);
  if (c.sortColumn >= 0)
    std::stable_sort(
        expected.begin(), expected.end(), [&](const MemberRecord& a, const MemberRecord& b) {
          return c.descending ? *a.experience > *b.experience : *a.experience < *b.experience;
        });
  const std::vector<DomRow> rows = MemberRows(Dom(QString::fromUtf8(c.fragment)));
  ASSERT_EQ(rows.size(), expected.size());
  int shown = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].cells[0], QString::number(expected[i].rank)) << i;
    const std::string words = expected[i].name + "\n" + *expected[i].userName;
    EXPECT_EQ(rows[i].hidden, words.find(c.filter) == std::string::npos) << i;
    shown += rows[i].hidden ? 0 : 1;
  }
  EXPECT_GT(shown, 0);
}

INSTANTIATE_TEST_SUITE_P(
    States, ReportTableStateTest,
    ::testing::Values(TableStateCase{"ExperienceDescending", "sort=experience&order=descending", 4,
                                     true, ""},
                      TableStateCase{"ExperienceAscending", "sort=experience", 4, false, ""},
                      TableStateCase{"FilteredByUserName", "filter=u1", -1, false, "u1"},
                      TableStateCase{"FilteredByChineseNameAndSorted", "filter=员2&sort=experience",
                                     4, false, "员2"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReportCommandTest, OneCrawlHasNothingToCompareAndNoCrawlIsOneSentence) {
  TempDir dir;
  const QString database = QString::fromStdString(dir.Path() + "/crawls.db");
  QString error;
  ASSERT_NE(RecordCrawl(database, "solo", CrawlMembers(0, false), CrawlStatus::kComplete, kFirstDay,
                        error),
            0)
      << error.toStdString();
  ASSERT_NE(
      RecordCrawl(database, "half", CrawlMembers(0, false), CrawlStatus::kFailed, kFirstDay, error),
      0);

  const CliResult solo = Report({"--db", database, "--forum", "solo"});  // to standard output
  EXPECT_EQ(solo.exitCode, kExitAllPagesFetched) << solo.err.toStdString();
  const QString file = QString::fromStdString(dir.Path() + "/solo.html");
  {
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(solo.out);
  }
  const std::optional<QByteArray> dom =
      testing::DumpDom(file, {}, QString::fromStdString(dir.Path() + "/profile"));
  ASSERT_TRUE(dom);
  EXPECT_TRUE(dom->contains("there is nothing earlier to compare with"));
  EXPECT_EQ(MemberRows(QString::fromUtf8(*dom)).size(), static_cast<std::size_t>(kMembers));
  EXPECT_FALSE(dom->contains("changes-chart")) << "no joins or leaves without a crawl before";

  struct Refused {
    const char* forum;
    const char* sentence;
  };
  for (const Refused& refused :
       {Refused{"nobody", "velkaro: No crawl of nobody is recorded.\n"},
        Refused{"half",
                "velkaro: No complete crawl of half is recorded (1 did not complete).\n"}}) {
    const QString output = QString::fromStdString(dir.Path() + "/refused.html");
    const CliResult result =
        Report({"--db", database, "--forum", refused.forum, "--output", output});
    EXPECT_EQ(result.exitCode, kExitBadArguments);
    EXPECT_EQ(result.err.toStdString(), refused.sentence);
    EXPECT_TRUE(result.out.isEmpty());
    EXPECT_FALSE(QFile::exists(output)) << "nothing written for a forum without a crawl";
  }
}

}  // namespace
}  // namespace velkaro
