// The table a list of forums ends with lines up in a terminal, whatever
// script the forums' names are in.
#include "cli/list_summary.h"

#include <gtest/gtest.h>

#include "text/terminal_columns.h"

namespace velkaro {
namespace {

ListedForum Completed(const QString& forum, std::int64_t names, MemberChanges changes) {
  Crawl crawl;
  crawl.forum = forum;
  crawl.firstPage = 1;
  crawl.lastPage = 3;
  crawl.names = names;
  return ListedForum{forum, ListedOutcome::kComplete, crawl, changes};
}

// The terminal column each cell after the first starts at.
std::vector<int> CellStarts(const QString& line) {
  std::vector<int> starts;
  int column = 0;
  for (qsizetype i = 0; i < line.size(); ++i) {
    const int width = TerminalColumns(QString(line[i]));
    if (i >= 2 && line[i] != ' ' && line[i - 1] == ' ' && line[i - 2] == ' ')
      starts.push_back(column);
    column += width;
  }
  return starts;
}

TEST(ListSummaryTest, ColumnsLineUpUnderChineseNames) {
  const QString table = QString::fromUtf8(ListSummary({
      Completed(QStringLiteral("abc"), 1234, {5, 2}),
      Completed(QStringLiteral("李毅吧"), 7, {0, 0}),
      ListedForum{QStringLiteral("dota2吧"), ListedOutcome::kCrawledRecently, std::nullopt,
                  std::nullopt},
  }));
  const QStringList lines = table.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 4) << table.toStdString();
  // The status column starts where the header's does; the numbers end
  // where the header's words end.
  const int statusColumn = CellStarts(lines[0]).front();
  const int lineEnd = TerminalColumns(lines[0]);
  for (const QString& line : lines) {
    SCOPED_TRACE(line.toStdString());
    EXPECT_EQ(CellStarts(line).front(), statusColumn);
    EXPECT_EQ(TerminalColumns(line), lineEnd);
  }
}

}  // namespace
}  // namespace velkaro
