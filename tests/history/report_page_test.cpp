// The page as text: its policy allows exactly the script it carries and
// loads nothing; the charts draw each value to scale. What a browser makes
// of the page is in report_browser_test.cpp.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QRegularExpression>

#include "history/report_page.h"
#include "history/svg_charts.h"
#include "history_fixture.h"

namespace velkaro {
namespace {

using testing::TestMember;

// The second crawl's figures agree with the two member lists: two members, one join (c is only in
// `newest`) and one leave (b is only in `previous`). Member a stays and goes from level 3 to 4.
// Change the lists and the figures together.
ForumHistory TwoCrawls() {
  ForumHistory history;
  history.forum = QStringLiteral("测试吧");
  const QDateTime start(QDate(2026, 5, 1), QTime(8, 0), QTimeZone(8 * 3600));
  history.crawls = {{1, start, 2, 0, 0}, {2, start.addDays(7), 2, 1, 1}};
  history.previous = {TestMember(1, "甲", "a", 3, 100), TestMember(2, "乙", "b", 2, 50)};
  history.newest = {TestMember(1, "甲", "a", 4, 180), TestMember(2, "丙", "c", 1, 10)};
  return history;
}

std::vector<double> Numbers(const std::string& svg, const QString& pattern) {
  std::vector<double> numbers;
  QRegularExpressionMatchIterator it =
      QRegularExpression(pattern).globalMatch(QString::fromStdString(svg));
  while (it.hasNext()) numbers.push_back(it.next().captured(1).toDouble());
  return numbers;
}

TEST(ReportPageTest, ThePolicyAllowsTheScriptItCarriesAndLoadsNothing) {
  const QString page = QString::fromStdString(ReportPage(TwoCrawls()));
  const QRegularExpressionMatch policy =
      QRegularExpression(
          QStringLiteral("<meta http-equiv=\"Content-Security-Policy\" content=\"([^\"]*)\">"))
          .match(page);
  ASSERT_TRUE(policy.hasMatch());
  const QStringList directives = policy.captured(1).split(QStringLiteral("; "));
  EXPECT_TRUE(directives.contains(QStringLiteral("default-src 'none'")));
  // The search for the bare `<script>` fixes the tag's length at 8 characters, which the cut below
  // relies on.
  const int open = page.indexOf(QStringLiteral("<script>"));
  const int close = page.indexOf(QStringLiteral("</script>"));
  ASSERT_GT(open, 0);
  // The tag is sought without its closing bracket, so a second script with attributes would be
  // found too.
  EXPECT_EQ(page.indexOf(QStringLiteral("<script"), open + 1), -1) << "one script only";
  // A browser hashes the exact UTF-8 text between the tags and refuses the script when the
  // policy's hash differs, so the cut takes in every space and line break there.
  const QByteArray script = page.mid(open + 8, close - open - 8).toUtf8();
  const QString hash =
      QString::fromLatin1(QCryptographicHash::hash(script, QCryptographicHash::Sha256).toBase64());
  EXPECT_TRUE(directives.contains(QStringLiteral("script-src 'sha256-%1'").arg(hash)))
      << policy.captured(1).toStdString();
  // Nothing to fetch: no source, link, stylesheet import or url(); the one
  // address is the SVG namespace, which names and loads nothing.
  for (const char* loading : {"src=", "href=", "url(", "@import"})
    EXPECT_FALSE(page.contains(QLatin1String(loading))) << loading;
  // Equal counts mean that no address stands outside a namespace declaration.
  EXPECT_EQ(page.count(QStringLiteral("://")),
            page.count(QStringLiteral("xmlns=\"http://www.w3.org/2000/svg\"")));
}

TEST(ReportChartsTest, ValuesAreDrawnToScale) {
  // The last value, 200, lies halfway between the other two, so its point must lie halfway in
  // height.
  const std::string line = LineChart({"l", "line", "", ""}, {{"a", 100}, {"b", 300}, {"c", 200}});
  const std::vector<double> y = Numbers(line, QStringLiteral("<circle [^>]*cy=\"([0-9.]+)\""));
  ASSERT_EQ(y.size(), 3u);
  // In SVG y grows downwards: the larger the value, the smaller its `cy`. So 100 has the largest,
  // then 200, then 300.
  EXPECT_GT(y[0], y[2]);
  EXPECT_GT(y[2], y[1]);
  EXPECT_NEAR(y[0] - y[2], y[2] - y[1], 0.2) << "equal steps of value, equal steps of height";

  const std::string bars =
      UpDownBars({"b", "bars", "joined", "left"}, {{"x", 10, 5}, {"y", 20, 0}});
  const std::vector<double> heights = Numbers(bars, QStringLiteral("height=\"([0-9.]+)\""));
  // The order is up, down, up, down, so the heights stand for 10, 5, 20 and 0. The pattern matches
  // the height of any element, so the count also fails if something other than a bar carries a
  // plain number there.
  ASSERT_EQ(heights.size(), 4u);  // up and down per label
  EXPECT_NEAR(heights[0] * 2, heights[2], 0.2);
  EXPECT_NEAR(heights[1] * 2, heights[0], 0.2);
  // A value of zero still gets its bar, with height 0, which keeps the indexes above in step.
  EXPECT_EQ(heights[3], 0);

  const std::string paired = PairedBars({"p", "levels", "", "now"}, {{"1", 0, 4}, {"2", 0, 8}});
  EXPECT_EQ(Numbers(paired, QStringLiteral("class=\"first\"[^>]*height=\"([0-9.]+)\"")).size(), 0u)
      << "without a name for the first values, only the second are drawn";
  const std::vector<double> second =
      Numbers(paired, QStringLiteral("class=\"second\"[^>]*height=\"([0-9.]+)\""));
  ASSERT_EQ(second.size(), 2u);
  EXPECT_NEAR(second[0] * 2, second[1], 0.2);
}

}  // namespace
}  // namespace velkaro
