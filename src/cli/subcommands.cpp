/*
 * Looks the word after the program's name up in one table of subcommands, parses the rest by that
 * entry's syntax and hands the accepted arguments to its run function. The run functions defined
 * here share one path: open the store for reading, narrow it to what was asked, write, and turn a
 * failure on the way into Refuse's exit code. An export is replayed through the view an ordinary
 * run writes with, so the two share their formatting code.
 */
#include "cli/subcommands.h"

#include <climits>
#include <cstdio>
#include <string>

#include "cli/command_line_options.h"
#include "cli/command_line_view.h"
#include "cli/diff_command.h"
#include "cli/member_table_view.h"
#include "cli/name_output.h"
#include "cli/prune_command.h"
#include "cli/report_command.h"
#include "cli/subcommand_store.h"
#include "history/crawl_listing.h"
#include "history/crawl_replay.h"
#include "text/qstring_gbk.h"

namespace velkaro {
namespace {

using O = SubcommandOption;

// --- crawls ---

SubcommandSyntax CrawlsSyntax() {
  return {QStringLiteral("crawls"),
          QStringLiteral("Lists the recorded crawls, newest first.\n"
                         "  velkaro crawls --db DB [--forum NAME] [--format text|json]"),
          {O::kForum, O::kFormat},
          {QStringLiteral("text"), QStringLiteral("json")},
          false};
}

// The forum is passed on still optional, unlike in export and report, which need one.
int RunCrawls(const SubcommandArguments& arguments) {
  QString error;
  const std::unique_ptr<CrawlStore> store = OpenStore(arguments, StoreUse::kRead, error);
  if (!store) return Refuse(error);
  const std::optional<std::vector<Crawl>> crawls = store->Crawls(arguments.forum, error);
  if (!crawls) return Refuse(error);
  // Anything but "json" lists as text, so a format added to the syntax needs a case here too.
  const ListingFormat listing =
      arguments.format == QStringLiteral("json") ? ListingFormat::kJson : ListingFormat::kText;
  // No file is passed since the syntax takes no --output: the listing goes to standard output.
  return WriteOut(std::nullopt, CrawlListing(*crawls, listing));
}

// --- export ---

SubcommandSyntax ExportSyntax() {
  return {QStringLiteral("export"),
          QStringLiteral("Writes a recorded crawl exactly as its run wrote it.\n"
                         "  velkaro export --db DB --forum NAME [--crawl ID] "
                         "[--format text|lines|csv|json]\n"
                         "                 [--output FILE] [--at] [--line-break] "
                         "[--encoding utf-8|gbk]"),
          {O::kForum, O::kCrawl, O::kFormat, O::kOutput, O::kAt, O::kLineBreak, O::kEncoding},
          {QStringLiteral("text"), QStringLiteral("lines"), QStringLiteral("csv"),
           QStringLiteral("json")},
          true};
}

// The run's options that shape what export writes; the sentence when the
// format does not take one of them.
std::optional<CommandLineOptions> ExportShape(const SubcommandArguments& arguments,
                                              QString& error) {
  CommandLineOptions options;
  // Dereferenced unchecked: the parse must already have refused an export without --forum.
  options.forumName = QStringToGbk(*arguments.forum);
  options.atSign = arguments.atSign;
  options.lineBreak = arguments.lineBreak;
  options.encoding = arguments.encoding;
  options.quiet = true;  // no summary: nothing is fetched
  options.outputFile = arguments.output;
  // Also unchecked: each format name in ExportSyntax must be one that OutputFormatNamed knows.
  options.format = *OutputFormatNamed(arguments.format);
  // Passes whether --encoding was given, not its value, so an encoding spelled out can be told
  // from the default.
  error = FormatConflict(options.format, ShapingOptions{options.atSign, options.lineBreak,
                                                        arguments.encodingGiven, false});
  if (!error.isEmpty()) return std::nullopt;
  return options;
}

// Says which pages an unfinished crawl's export holds.
void SayUnfinished(const Crawl& crawl, const ReplayedPages& replayed) {
  std::vector<std::int64_t> pages;
  for (const SeenPage& page : replayed.pages) pages.push_back(page.page);
  const std::int64_t last = crawl.LastPageKnown();
  // Goes to standard error, so an export on standard output keeps its exact bytes. With no pages
  // replayed and no last page known it ends "its pages (none) of ?."; a single page drops the "s".
  std::fprintf(stderr,
               "velkaro: crawl %lld of %s is %s: written are the names of its page%s %s of %s.\n",
               static_cast<long long>(crawl.id), qPrintable(crawl.forum),
               qPrintable(CrawlStatusName(crawl.status)), pages.size() == 1 ? "" : "s",
               pages.empty() ? "(none)" : PageListText(pages).c_str(),
               last > 0 ? std::to_string(last).c_str() : "?");
}

// Writes `crawl` through the command line's own view: the run's bytes.
int WriteCrawl(CrawlStore& store, const Crawl& crawl, const CommandLineOptions& options) {
  QString error;
  NameOutput output(options.encoding);
  // Opened before anything is replayed: an output that cannot be opened is refused with nothing
  // read from the crawl.
  if (!output.Open(options.outputFile, false, error)) return Refuse(error);
  const std::unique_ptr<CommandLineView> view = MakeCommandLineView(
      options, output, [] { return false; }, stderr);
  RunProgress progress;
  // The view is told the recorded crawl's page range before the first replayed page reaches it.
  progress.firstPage = crawl.firstPage;
  progress.lastCompletePage = crawl.lastPage;
  view->OnRunStarted(progress);
  ReplayedPages replayed;
  if (!ReplayRecordedPages(store, crawl.id, LLONG_MAX, *view, replayed, error))
    return Refuse(error);
  // The count is known only after the replay and must be set before OnRunEnded receives the
  // progress.
  progress.namesSoFar = replayed.names;
  if (crawl.status != CrawlStatus::kComplete) SayUnfinished(crawl, replayed);
  // Ends as completed even for an unfinished crawl, because the replay itself ran through; the
  // crawl's own state was said just above.
  view->OnRunEnded(progress, RunEnd::kCompleted);
  // Finish comes after the view has ended. A failure from here on is exit code 1, output not
  // whole, where the earlier ones return Refuse's 2.
  if (!output.Finish(error) || !view->WroteEverything()) {
    std::fprintf(stderr, "velkaro: %s\n", qPrintable(error));
    return kSubcommandIncomplete;
  }
  return kSubcommandDone;
}

// The shape is settled first, so a format that conflicts with an option is refused without opening
// the store.
int RunExport(const SubcommandArguments& arguments) {
  QString error;
  const std::optional<CommandLineOptions> options = ExportShape(arguments, error);
  if (!options) return Refuse(error);
  const std::unique_ptr<CrawlStore> store = OpenStore(arguments, StoreUse::kRead, error);
  if (!store) return Refuse(error);
  // The crawl is then sought in this list alone, so a --crawl number that belongs to another forum
  // is refused even if the store holds it.
  const std::optional<std::vector<Crawl>> crawls = ForumCrawls(*store, *arguments.forum, error);
  if (!crawls) return Refuse(error);
  // By default the newest complete crawl: an unfinished one only when named.
  const std::optional<Crawl> crawl = arguments.crawl ? NamedCrawl(*arguments.crawl, *crawls, error)
                                                     : NewestComplete(*crawls, error);
  if (!crawl) return Refuse(error);
  return WriteCrawl(*store, *crawl, *options);
}

// --- report ---

SubcommandSyntax ReportSyntax() {
  return {QString::fromLatin1(kReportCommand),
          QStringLiteral("Writes a forum's crawl history as one HTML page that opens anywhere, "
                         "with nothing beside it.\n"
                         "  velkaro report --db DB --forum NAME [--output FILE]"),
          {O::kForum, O::kOutput},
          {},
          true};
}

int RunReport(const SubcommandArguments& arguments) {
  QString error;
  const std::unique_ptr<CrawlStore> store = OpenStore(arguments, StoreUse::kRead, error);
  if (!store) return Refuse(error);
  return WriteForumReport(*store, *arguments.forum, arguments.output);
}

// --- the table ---

struct Subcommand {
  // A function rather than a stored value: the table holds plain pointers, and the strings are
  // built when a lookup asks for them.
  SubcommandSyntax (*syntax)();
  int (*run)(const SubcommandArguments&);
};

// Lookup, help and dispatch all go through this table, so a new subcommand needs just one entry
// here. The names must differ, as the first match wins.
const Subcommand kSubcommands[] = {
    {CrawlsSyntax, RunCrawls}, {ExportSyntax, RunExport}, {DiffSyntax, RunDiff},
    {ReportSyntax, RunReport}, {PruneSyntax, RunPrune},
};

// The subcommand the arguments name; null for none.
const Subcommand* Named(const QStringList& arguments) {
  // The first argument is the program's name: "velkaro export --db x" finds export by
  // arguments[1], while "velkaro" alone has none to read. The match is exact, so "Export" names
  // nothing.
  if (arguments.size() < 2) return nullptr;
  for (const Subcommand& subcommand : kSubcommands)
    if (subcommand.syntax().name == arguments[1]) return &subcommand;
  return nullptr;
}

}  // namespace

bool IsSubcommand(const QStringList& arguments) {
  return Named(arguments) != nullptr;
}

int RunSubcommand(const QStringList& arguments) {
  const Subcommand* subcommand = Named(arguments);
  // Reached when the caller did not ask IsSubcommand first.
  if (subcommand == nullptr) return Refuse(QStringLiteral("No such command."));
  const ParsedSubcommand parsed = ParseSubcommand(subcommand->syntax(), arguments);
  // Help and rejection return from inside the switch; kRun alone leaves it and reaches the run
  // function. Help goes to standard output with exit code 0, a rejection through Refuse.
  switch (parsed.action) {
    case SubcommandAction::kShowHelp:
      std::fputs(qPrintable(parsed.helpText), stdout);
      return kSubcommandDone;
    case SubcommandAction::kReject:
      return Refuse(parsed.error);
    case SubcommandAction::kRun:
      break;
  }
  return subcommand->run(parsed.arguments);
}

}  // namespace velkaro
