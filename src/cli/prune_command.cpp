/*
 * Prunes in one pass: measure the store, group its crawls by forum, let the rule choose within
 * each group, remove the chosen ones and measure again. Each forum stands by itself: one that
 * fails is reported on standard error, the next is still tried, and the exit code remembers the
 * failure. The optional vacuum runs after the removals and before the second measurement, so the
 * sizes written last show its effect.
 */
#include "cli/prune_command.h"

#include <QDateTime>
#include <QLocale>
#include <cstdio>
#include <map>

#include "cli/subcommand_store.h"
#include "store/crawl_pruning.h"

namespace velkaro {
namespace {

// "1.4 MB": a size as people read it.
QString SizeText(std::int64_t bytes) {
  // Units are steps of 1024 with one decimal: 1536 bytes give "1.5 kB".
  return QLocale::c().formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
}

// The crawls to look at, by forum: every forum's, or the one named.
std::optional<std::map<QString, std::vector<Crawl>>> CrawlsByForum(
    CrawlStore& store, const std::optional<QString>& forum, QString& error) {
  // A named forum without crawls is an error from ForumCrawls; without --forum an empty list only
  // gives an empty map, and the run ends with "removed 0 crawls".
  const std::optional<std::vector<Crawl>> crawls =
      forum ? ForumCrawls(store, *forum, error) : store.Crawls(std::nullopt, error);
  if (!crawls) return std::nullopt;
  std::map<QString, std::vector<Crawl>> byForum;
  for (const Crawl& crawl : *crawls) byForum[crawl.forum].push_back(crawl);  // newest first
  return byForum;
}

// "removed crawl 7 of abc (complete, started 2026-05-04T03:41:09+08:00, 4000 names)"
void SayRemoved(const PrunedCrawl& pruned) {
  const Crawl& crawl = pruned.crawl;
  std::printf(
      "removed crawl %lld of %s (%s, started %s, %lld names)\n", static_cast<long long>(crawl.id),
      qPrintable(crawl.forum), qPrintable(CrawlStatusName(crawl.status)),
      qPrintable(crawl.started.toString(Qt::ISODate)), static_cast<long long>(pruned.members));
}

// What the store takes after the prune, beside before.
void SaySpace(const StoreSpace& before, const StoreSpace& after, bool vacuumed) {
  // Tested before freeInside is dereferenced below; a store that gives no such figure gets this
  // short line, vacuumed or not.
  if (!after.freeInside) {  // PostgreSQL
    std::printf("the tables take %s (before: %s)\n", qPrintable(SizeText(after.used)),
                qPrintable(SizeText(before.used)));
    return;
  }
  std::printf("the database takes %s (before: %s)", qPrintable(SizeText(after.used)),
              qPrintable(SizeText(before.used)));
  if (vacuumed)
    std::printf(": %s given back\n", qPrintable(SizeText(before.used - after.used)));
  else
    std::printf(", %s of it free for new crawls; --vacuum gives that back\n",
                qPrintable(SizeText(*after.freeInside)));
}

}  // namespace

SubcommandSyntax PruneSyntax() {
  using O = SubcommandOption;
  // The last two values say that there are no --format names and that --forum may be left out.
  return {QStringLiteral("prune"),
          QStringLiteral("Removes old crawls, never a forum's newest complete crawl nor one still "
                         "running, and says what it removed and the room the database takes.\n"
                         "  velkaro prune --db DB [--forum NAME] (--keep N | --older-than "
                         "DURATION) [--vacuum]"),
          {O::kForum, O::kKeep, O::kOlderThan, O::kVacuum},
          {},
          false};
}

int RunPrune(const SubcommandArguments& arguments) {
  QString error;
  const std::unique_ptr<CrawlStore> store = OpenStore(arguments, StoreUse::kRead, error);
  if (!store) return Refuse(error);
  const std::optional<StoreSpace> before = store->Space(error);
  if (!before) return Refuse(error);
  const auto byForum = CrawlsByForum(*store, arguments.forum, error);
  if (!byForum) return Refuse(error);
  const PruneRule rule{arguments.keep, arguments.olderThan};
  // Read once, so that --older-than is measured from the same moment for every forum.
  const std::int64_t nowMs = QDateTime::currentMSecsSinceEpoch();
  int exit = kSubcommandDone;
  std::int64_t crawlsRemoved = 0;
  std::int64_t membersRemoved = 0;
  for (const auto& [forum, crawls] : *byForum) {
    const std::vector<Crawl> chosen = CrawlsToPrune(crawls, rule, nowMs);
    // A forum with nothing to prune gets neither a call to the store nor a line.
    if (chosen.empty()) continue;
    const std::optional<std::vector<PrunedCrawl>> removed = store->RemoveCrawls(chosen, error);
    if (!removed) {
      std::fprintf(stderr, "velkaro: %s: nothing removed: %s\n", qPrintable(forum),
                   qPrintable(error));
      // Kept to the end: later forums that succeed do not reset it.
      exit = kSubcommandIncomplete;
      continue;
    }
    for (const PrunedCrawl& pruned : *removed) {
      SayRemoved(pruned);
      ++crawlsRemoved;
      membersRemoved += pruned.members;
    }
  }
  // The plural covers zero as well: "0 crawls", "1 crawl", "2 crawls".
  std::printf("removed %lld crawl%s, %lld member records\n", static_cast<long long>(crawlsRemoved),
              crawlsRemoved == 1 ? "" : "s", static_cast<long long>(membersRemoved));
  // A failed vacuum ends the run here without the line on space; the removals above are already
  // done and reported.
  if (arguments.vacuum && !store->Vacuum(error)) {
    std::fprintf(stderr, "velkaro: %s\n", qPrintable(error));
    return kSubcommandIncomplete;
  }
  const std::optional<StoreSpace> after = store->Space(error);
  if (!after) return Refuse(error);
  SaySpace(*before, *after, arguments.vacuum);
  return exit;
}

}  // namespace velkaro
