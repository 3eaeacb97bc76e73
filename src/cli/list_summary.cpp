/*
 * Works out the joined and left counts of a listed forum and lays out the closing table as one
 * UTF-8 text. ListSummary first turns each forum into a row of strings, then measures the widest
 * cell of each column, and only then builds the lines, since the widths are not known before the
 * last row. ChangesSincePrevious is a separate step that the caller runs beforehand; the table
 * does not read the store and shows what ListedForum carries.
 */
#include "cli/list_summary.h"

#include <QStringList>
#include <algorithm>
#include <climits>

#include "store/crawl_diff.h"
#include "text/terminal_columns.h"

namespace velkaro {
namespace {

struct OutcomeName {
  ListedOutcome outcome;
  const char* name;
};
constexpr OutcomeName kOutcomeNames[] = {
    {ListedOutcome::kComplete, "complete"},      {ListedOutcome::kBlocked, "blocked"},
    {ListedOutcome::kFailed, "failed"},          {ListedOutcome::kStopped, "stopped"},
    {ListedOutcome::kCrawledRecently, "recent"}, {ListedOutcome::kRunElsewhere, "elsewhere"},
    {ListedOutcome::kNotReached, "not reached"},
};

// Both ends must match: a crawl of pages 1 to 20 set against one of 1 to 10 would count members of
// pages 11 to 20 as joined. The end compared is the page asked for, not the lastPage that Cells
// counts with.
bool SamePages(const Crawl& a, const Crawl& b) {
  return a.firstPage == b.firstPage && a.lastPageAsked == b.lastPageAsked;
}

// Gathers the pages the store hands over into one vector. A failed read gives nothing even when
// some pages had arrived, so a partial list is not compared.
std::optional<std::vector<MemberRecord>> MembersOf(CrawlStore& store, const Crawl& crawl) {
  std::vector<MemberRecord> members;
  QString error;
  if (!store.ReadPages(
          crawl.id, LLONG_MAX,
          [&members](std::vector<MemberRecord>&& page) {
            members.insert(members.end(), std::make_move_iterator(page.begin()),
                           std::make_move_iterator(page.end()));
          },
          error))
    return std::nullopt;
  return members;
}

// The cells of one forum's line.
QStringList Cells(const ListedForum& forum) {
  const auto number = [](std::int64_t n) {
    return QString::number(n);
  };
  QStringList cells{forum.forum, ListedOutcomeName(forum.outcome)};
  // A skipped forum can carry a crawl too, the one it was skipped for, so the outcome has to be
  // tested as well as the crawl's presence.
  const bool ran = forum.outcome != ListedOutcome::kCrawledRecently &&
                   forum.outcome != ListedOutcome::kRunElsewhere &&
                   forum.outcome != ListedOutcome::kNotReached;
  if (ran && forum.crawl) {
    // Both ends count: pages 3 to 7 give 7 - 3 + 1 = 5. A last page far enough below the first
    // would give a negative number and shows as 0.
    cells << number(std::max<std::int64_t>(forum.crawl->lastPage - forum.crawl->firstPage + 1, 0))
          << number(forum.crawl->names);
  } else {
    cells << QStringLiteral("-") << QStringLiteral("-");
  }
  // A 0 means that two crawls were compared and found alike in this respect; a dash means that
  // there was no comparison.
  if (forum.changes)
    cells << number(forum.changes->joined) << number(forum.changes->left);
  else
    cells << QStringLiteral("-") << QStringLiteral("-");
  return cells;
}

}  // namespace

// An outcome without an entry in kOutcomeNames gives an empty string, so a new enumerator needs an
// entry there or its status cell stays blank.
QString ListedOutcomeName(ListedOutcome outcome) {
  for (const OutcomeName& entry : kOutcomeNames)
    if (entry.outcome == outcome) return QString::fromLatin1(entry.name);
  return {};
}

std::optional<MemberChanges> ChangesSincePrevious(CrawlStore& store, const Crawl& crawl) {
  // The error text goes no further: a failed read and a missing earlier crawl both end as nothing.
  QString error;
  const std::optional<std::vector<Crawl>> crawls = store.Crawls(crawl.forum, error);
  if (!crawls) return std::nullopt;
  // Newest first: the first complete one of the same pages older than `crawl`.
  const auto previous = std::find_if(crawls->begin(), crawls->end(), [&crawl](const Crawl& c) {
    // The strict comparison of ids also rules out `crawl` itself.
    return c.id < crawl.id && c.status == CrawlStatus::kComplete && SamePages(c, crawl);
  });
  if (previous == crawls->end()) return std::nullopt;
  const std::optional<std::vector<MemberRecord>> older = MembersOf(store, *previous);
  const std::optional<std::vector<MemberRecord>> newer = MembersOf(store, crawl);
  if (!older || !newer) return std::nullopt;
  const CrawlDiff diff = DiffCrawls(*older, *newer);
  return MemberChanges{static_cast<std::int64_t>(diff.joined.size()),
                       static_cast<std::int64_t>(diff.left.size())};
}

QByteArray ListSummary(const std::vector<ListedForum>& forums) {
  // The header is an ordinary row, so its words count towards the widths. It also sets the size of
  // `widths`: Cells must give six cells too, as a longer row would index past the end.
  std::vector<QStringList> rows{{QStringLiteral("forum"), QStringLiteral("status"),
                                 QStringLiteral("pages"), QStringLiteral("names"),
                                 QStringLiteral("joined"), QStringLiteral("left")}};
  for (const ListedForum& forum : forums) rows.push_back(Cells(forum));
  // Widths in a terminal's columns: a Chinese character takes two.
  std::vector<int> widths(rows.front().size(), 0);
  // With "forum" (5 columns), "abc" (3) and a name of three Chinese characters (6), the first
  // column becomes 6 wide.
  for (const QStringList& row : rows)
    for (qsizetype i = 0; i < row.size(); ++i)
      widths[i] = std::max(widths[i], TerminalColumns(row[i]));
  QString text;
  for (const QStringList& row : rows) {
    QString line;
    for (qsizetype i = 0; i < row.size(); ++i) {
      // Text columns to the left, numbers to the right.
      const bool number = i >= 2;
      if (i > 0) line += QStringLiteral("  ");
      line +=
          number ? RightAlignedToColumns(row[i], widths[i]) : PaddedToColumns(row[i], widths[i]);
    }
    text += line.trimmed() + QLatin1Char('\n');
  }
  return text.toUtf8();
}

}  // namespace velkaro
