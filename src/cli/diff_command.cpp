#include "cli/diff_command.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include "cli/subcommand_store.h"
#include "history/crawl_pairs.h"
#include "history/diff_formats.h"
#include "store/crawl_diff.h"

namespace velkaro {
namespace {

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

// Says on standard error that the pair asked for different pages and is
// compared only on `pages`.
void SayOnlyCommonPages(const Crawl& from, const Crawl& to, const CommonPages& pages) {
  std::fprintf(stderr,
               "velkaro: crawls %lld (%s) and %lld (%s) asked for different pages: compared are "
               "only pages %lld-%lld, which both read.\n",
               static_cast<long long>(from.id), qPrintable(AskedPagesText(from)),
               static_cast<long long>(to.id), qPrintable(AskedPagesText(to)),
               static_cast<long long>(pages.first), static_cast<long long>(pages.last));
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
  if (pages->onlyThoseBothRead) SayOnlyCommonPages(from, to, *pages);
  const std::optional<CrawlDiff> diff = DiffOnPages(*store, from, to, *pages, error);
  if (!diff) return Refuse(error);
  const ShiftedMembers shifted = arguments.all ? ShiftedMembers::kListed : ShiftedMembers::kCounted;
  return WriteOut(arguments.output,
                  DiffListing(from, to, *diff, DiffFormatNamed(arguments.format), shifted));
}

}  // namespace velkaro
