#include "cli/diff_command.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include "cli/subcommand_store.h"
#include "history/diff_formats.h"
#include "store/crawl_diff.h"

namespace velkaro {
namespace {

// "1-6", "none": the pages a crawl holds whole.
QString WholePagesText(const Crawl& crawl) {
  if (crawl.lastPage < crawl.firstPage) return QStringLiteral("none");
  return QStringLiteral("%1-%2").arg(crawl.firstPage).arg(crawl.lastPage);
}

// Whether two crawls asked for the same pages: the same first page and the
// same last page asked (or both as many as the forum has).
bool SamePages(const Crawl& a, const Crawl& b) {
  return a.firstPage == b.firstPage && a.lastPageAsked == b.lastPageAsked;
}

// "pages 1-50", "pages 1-all": the pages a crawl asked for.
QString AskedPagesText(const Crawl& crawl) {
  return QStringLiteral("pages %1-%2")
      .arg(crawl.firstPage)
      .arg(crawl.lastPageAsked ? QString::number(*crawl.lastPageAsked) : QStringLiteral("all"));
}

// The newest complete crawl of the same pages as `other`, older than it
// (`older`) or newer.
std::optional<Crawl> CompleteOfSamePages(const std::vector<Crawl>& crawls, const Crawl& other,
                                         bool older) {
  for (const Crawl& crawl : crawls) {  // newest first
    if (crawl.status != CrawlStatus::kComplete || !SamePages(crawl, other)) continue;
    if (older ? crawl.id < other.id : crawl.id > other.id) return crawl;
  }
  return std::nullopt;
}

// A crawl named by --from or --to that may be compared; the sentence why
// it may not (an abandoned crawl is never compared).
std::optional<Crawl> ComparableCrawl(std::int64_t id, const std::vector<Crawl>& crawls,
                                     QString& error) {
  std::optional<Crawl> crawl = NamedCrawl(id, crawls, error);
  if (crawl && crawl->status == CrawlStatus::kAbandoned) {
    error = QStringLiteral("Crawl %1 of %2 was abandoned unfinished and is never compared.")
                .arg(crawl->id)
                .arg(crawl->forum);
    return std::nullopt;
  }
  return crawl;
}

// The forum's two newest complete crawls of the same pages.
std::optional<std::pair<Crawl, Crawl>> NewestPair(const std::vector<Crawl>& crawls,
                                                  QString& error) {
  const QString forum = crawls.front().forum;
  const auto complete = std::count_if(crawls.begin(), crawls.end(), [](const Crawl& crawl) {
    return crawl.status == CrawlStatus::kComplete;
  });
  if (complete < 2) {
    error = QStringLiteral("There are fewer than two complete crawls of %1 to compare.").arg(forum);
    return std::nullopt;
  }
  const std::optional<Crawl> to = NewestComplete(crawls, error);
  const std::optional<Crawl> from = CompleteOfSamePages(crawls, *to, true);
  if (!from) {
    error = QStringLiteral(
                "The newest complete crawl of %1 (%2, %3) has no complete crawl of the same "
                "pages before it: give --from ID.")
                .arg(forum)
                .arg(to->id)
                .arg(AskedPagesText(*to));
    return std::nullopt;
  }
  return std::pair{*from, *to};
}

// The complete crawl of the same pages as `named` before it (`older`) or
// after it, to compare it with.
std::optional<Crawl> Counterpart(const std::vector<Crawl>& crawls, const Crawl& named, bool older,
                                 QString& error) {
  std::optional<Crawl> other = CompleteOfSamePages(crawls, named, older);
  if (!other)
    error = QStringLiteral(
                "Crawl %1 of %2 has no complete crawl of the same pages (%3) %4 it to compare "
                "with: give %5.")
                .arg(named.id)
                .arg(named.forum, AskedPagesText(named),
                     older ? QStringLiteral("before") : QStringLiteral("after"),
                     older ? QStringLiteral("--from ID") : QStringLiteral("--to ID"));
  return other;
}

// The two crawls to compare: as named, else the forum's newest complete
// ones of the same pages (for one named, the complete one of its pages
// before or after it); nothing, with the sentence that says what is wrong
// with the pair.
std::optional<std::pair<Crawl, Crawl>> CrawlsToCompare(const SubcommandArguments& arguments,
                                                       const std::vector<Crawl>& crawls,
                                                       QString& error) {
  if (!arguments.from && !arguments.to) return NewestPair(crawls, error);
  std::optional<Crawl> from;
  std::optional<Crawl> to;
  if (arguments.from && !(from = ComparableCrawl(*arguments.from, crawls, error)))
    return std::nullopt;
  if (arguments.to && !(to = ComparableCrawl(*arguments.to, crawls, error))) return std::nullopt;
  if (!from && !(from = Counterpart(crawls, *to, true, error))) return std::nullopt;
  if (!to && !(to = Counterpart(crawls, *from, false, error))) return std::nullopt;
  if (from->id == to->id) {
    error = QStringLiteral("--from and --to both name crawl %1: give two crawls.").arg(from->id);
    return std::nullopt;
  }
  return std::pair{*from, *to};
}

// The pages both crawls of a pair read whole.
struct CommonPages {
  std::int64_t first = 0;
  std::int64_t last = 0;
};

// The pages the pair is compared on: all they read when they asked for the
// same pages, else (said on standard error) only those both read whole;
// nothing, with the sentence, when they have none in common.
std::optional<CommonPages> PagesToCompare(const Crawl& from, const Crawl& to, QString& error) {
  if (SamePages(from, to)) return CommonPages{from.firstPage, LLONG_MAX};
  const CommonPages common{std::max(from.firstPage, to.firstPage),
                           std::min(from.lastPage, to.lastPage)};
  if (common.last < common.first) {
    error = QStringLiteral("Crawls %1 (pages %2) and %3 (pages %4) read no page in common.")
                .arg(from.id)
                .arg(WholePagesText(from))
                .arg(to.id)
                .arg(WholePagesText(to));
    return std::nullopt;
  }
  std::fprintf(stderr,
               "velkaro: crawls %lld (%s) and %lld (%s) asked for different pages: compared are "
               "only pages %lld-%lld, which both read.\n",
               static_cast<long long>(from.id), qPrintable(AskedPagesText(from)),
               static_cast<long long>(to.id), qPrintable(AskedPagesText(to)),
               static_cast<long long>(common.first), static_cast<long long>(common.last));
  return common;
}

// The members of `crawl`'s `pages`; nothing, with the sentence, when the
// store fails.
std::optional<std::vector<MemberRecord>> MembersOfPages(CrawlStore& store, const Crawl& crawl,
                                                        const CommonPages& pages, QString& error) {
  std::vector<MemberRecord> members;
  const bool read = store.ReadPages(
      crawl.id, pages.last,
      [&members, &pages](std::vector<MemberRecord>&& page) {
        if (page.empty() || page.front().page < pages.first) return;
        members.insert(members.end(), std::make_move_iterator(page.begin()),
                       std::make_move_iterator(page.end()));
      },
      error);
  if (!read) return std::nullopt;
  return members;
}

DiffFormat DiffFormatNamed(const QString& name) {
  if (name == QStringLiteral("csv")) return DiffFormat::kCsv;
  if (name == QStringLiteral("json")) return DiffFormat::kJson;
  return DiffFormat::kText;
}

}  // namespace

SubcommandSyntax DiffSyntax() {
  using O = SubcommandOption;
  return {QStringLiteral("diff"),
          QStringLiteral("Says what changed between two crawls of a forum (default: its two newest "
                         "complete crawls).\n"
                         "  velkaro diff --db DB --forum NAME [--from ID] [--to ID] "
                         "[--format text|csv|json] [--output FILE] [--all]"),
          {O::kForum, O::kFrom, O::kTo, O::kFormat, O::kOutput, O::kAll},
          {QStringLiteral("text"), QStringLiteral("csv"), QStringLiteral("json")},
          true};
}

int RunDiff(const SubcommandArguments& arguments) {
  QString error;
  const std::unique_ptr<CrawlStore> store = OpenStore(arguments, StoreUse::kRead, error);
  if (!store) return Refuse(error);
  const std::optional<std::vector<Crawl>> crawls = ForumCrawls(*store, *arguments.forum, error);
  if (!crawls) return Refuse(error);
  const std::optional<std::pair<Crawl, Crawl>> pair = CrawlsToCompare(arguments, *crawls, error);
  if (!pair) return Refuse(error);
  const auto& [from, to] = *pair;
  const std::optional<CommonPages> pages = PagesToCompare(from, to, error);
  if (!pages) return Refuse(error);
  const std::optional<std::vector<MemberRecord>> older =
      MembersOfPages(*store, from, *pages, error);
  if (!older) return Refuse(error);
  const std::optional<std::vector<MemberRecord>> newer = MembersOfPages(*store, to, *pages, error);
  if (!newer) return Refuse(error);
  const ShiftedMembers shifted = arguments.all ? ShiftedMembers::kListed : ShiftedMembers::kCounted;
  return WriteOut(arguments.output, DiffListing(from, to, DiffCrawls(*older, *newer),
                                                DiffFormatNamed(arguments.format), shifted));
}

}  // namespace velkaro
