#include "cli/subcommands.h"

#include <QCommandLineParser>
#include <QRegularExpression>
#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>

#include "cli/command_line.h"
#include "cli/command_line_options.h"
#include "cli/command_line_view.h"
#include "cli/database_output.h"
#include "cli/member_table_view.h"
#include "cli/name_output.h"
#include "cli/report_command.h"
#include "history/crawl_listing.h"
#include "history/crawl_replay.h"
#include "history/diff_formats.h"
#include "store/crawl_diff.h"
#include "store/crawl_store.h"
#include "text/qstring_gbk.h"

namespace velkaro {
namespace {

const QString kCrawls = QStringLiteral("crawls");
const QString kExport = QStringLiteral("export");
const QString kDiff = QStringLiteral("diff");

const QString kDatabase = QStringLiteral("db");
const QString kForum = QStringLiteral("forum");
const QString kFormat = QStringLiteral("format");
const QString kOutput = QStringLiteral("output");
const QString kCrawl = QStringLiteral("crawl");
const QString kFrom = QStringLiteral("from");
const QString kTo = QStringLiteral("to");
const QString kAt = QStringLiteral("at");
const QString kLineBreak = QStringLiteral("line-break");
const QString kEncoding = QStringLiteral("encoding");

int Fail(const QString& sentence) {
  std::fprintf(stderr, "velkaro: %s\n", qPrintable(sentence));
  return kExitBadArguments;
}

// A subcommand's parser: its usage line and options, --db and --help.
struct Subcommand {
  QCommandLineParser parser;
  QString error;  // of the arguments, when they are unusable

  Subcommand(const QStringList& arguments, const QString& usage,
             const QList<QCommandLineOption>& options) {
    parser.setApplicationDescription(usage);
    parser.addOption({kDatabase, QStringLiteral("The database the crawls are recorded in."),
                      QStringLiteral("DB")});
    parser.addOptions(options);
    parser.addHelpOption();
    QStringList rest = arguments;
    rest.removeAt(1);  // the subcommand's name
    if (!parser.parse(rest)) {
      error = parser.errorText();
    } else if (const QString repeated = RepeatedOption(parser); !repeated.isEmpty()) {
      error = RepeatedOptionError(repeated);
    } else if (!parser.positionalArguments().isEmpty()) {
      error = QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().first());
    } else if (!parser.isSet(QStringLiteral("help")) && !parser.isSet(kDatabase)) {
      error = QStringLiteral("The database is missing: give --db DB.");
    }
  }

  bool WantsHelp() const { return error.isEmpty() && parser.isSet(QStringLiteral("help")); }

  // The parser's help, its usage naming the program velkaro (not the path
  // it was started from) and the subcommand.
  QString HelpText(const QStringList& arguments) const {
    const QString help = parser.helpText();
    return QStringLiteral("Usage: velkaro %1 [options]").arg(arguments.value(1)) +
           help.mid(help.indexOf(QLatin1Char('\n')));
  }
};

// A crawl id: a whole number from 1.
std::optional<std::int64_t> CrawlId(const QString& text) {
  static const QRegularExpression digits(QStringLiteral("^[0-9]{1,18}$"));
  if (!digits.match(text).hasMatch() || text.toLongLong() < 1) return std::nullopt;
  return text.toLongLong();
}

// Opens the store --db names for reading; null, with the sentence, when it
// is refused or --output would write over it.
std::unique_ptr<CrawlStore> OpenStore(const QCommandLineParser& parser, QString& error) {
  if (parser.optionNames().contains(kOutput)) {  // crawls has no --output
    error = OutputOverDatabase(parser.value(kOutput), parser.value(kDatabase));
    if (!error.isEmpty()) return nullptr;
  }
  const std::optional<StoreLocation> location = StoreLocationOf(parser.value(kDatabase), error);
  if (!location) return nullptr;
  return CrawlStore::Open(*location, StoreUse::kRead, error);
}

// Writes `bytes` to `file`, or standard output; the exit code.
int WriteOut(const std::optional<QString>& file, const QByteArray& bytes) {
  NameOutput output(FileEncoding::kUtf8);
  QString error;
  if (!output.Open(file, false, error)) return Fail(error);
  output.WriteBytes(bytes);
  if (!output.Finish(error)) {
    std::fprintf(stderr, "velkaro: %s\n", qPrintable(error));
    return kExitSomePageFailed;
  }
  return kExitAllPagesFetched;
}

// The forum's crawls, newest first; nothing, with the sentence, when the
// store fails or holds none of it.
std::optional<std::vector<Crawl>> ForumCrawls(CrawlStore& store, const QString& forum,
                                              QString& error) {
  std::optional<std::vector<Crawl>> crawls = store.Crawls(forum, error);
  if (crawls && crawls->empty()) {
    error = QStringLiteral("No crawl of %1 is recorded.").arg(forum);
    return std::nullopt;
  }
  return crawls;
}

// The crawl --`option` names among the forum's `crawls`.
std::optional<Crawl> NamedCrawl(const QCommandLineParser& parser, const QString& option,
                                const std::vector<Crawl>& crawls, QString& error) {
  const std::optional<std::int64_t> id = CrawlId(parser.value(option));
  if (!id) {
    error =
        QStringLiteral("--%1 takes a crawl's number, not '%2'.").arg(option, parser.value(option));
    return std::nullopt;
  }
  for (const Crawl& crawl : crawls)
    if (crawl.id == *id) return crawl;
  error =
      QStringLiteral("Crawl %1 is not a recorded crawl of %2.").arg(*id).arg(crawls.front().forum);
  return std::nullopt;
}

// The forum's newest complete crawl among `crawls` (newest first).
std::optional<Crawl> NewestComplete(const std::vector<Crawl>& crawls, QString& error) {
  for (const Crawl& crawl : crawls)
    if (crawl.status == CrawlStatus::kComplete) return crawl;
  error =
      QStringLiteral("No complete crawl of %1 is recorded: give --crawl ID for an unfinished one.")
          .arg(crawls.front().forum);
  return std::nullopt;
}

// "1-6", "none": the pages a crawl holds whole.
QString WholePagesText(const Crawl& crawl) {
  if (crawl.lastPage < crawl.firstPage) return QStringLiteral("none");
  return QStringLiteral("%1-%2").arg(crawl.firstPage).arg(crawl.lastPage);
}

// The members of `crawl`'s pages `firstPage` through `lastPage`.
std::vector<MemberRecord> MembersOfPages(CrawlStore& store, const Crawl& crawl,
                                         std::int64_t firstPage, std::int64_t lastPage,
                                         QString& error, bool& read) {
  std::vector<MemberRecord> members;
  read = store.ReadPages(
      crawl.id, lastPage,
      [&members, firstPage](std::vector<MemberRecord>&& page) {
        if (page.empty() || page.front().page < firstPage) return;
        members.insert(members.end(), std::make_move_iterator(page.begin()),
                       std::make_move_iterator(page.end()));
      },
      error);
  return members;
}

// --- crawls ---

int RunCrawls(const QStringList& arguments) {
  Subcommand command(
      arguments,
      QStringLiteral("Lists the recorded crawls, newest first.\n"
                     "  velkaro crawls --db DB [--forum NAME] [--format text|json]"),
      {{kForum, QStringLiteral("Only the crawls of this forum."), QStringLiteral("NAME")},
       {kFormat, QStringLiteral("text (the default) or json."), QStringLiteral("text|json")}});
  if (!command.error.isEmpty()) return Fail(command.error);
  if (command.WantsHelp()) return std::fputs(qPrintable(command.HelpText(arguments)), stdout), 0;
  const QCommandLineParser& parser = command.parser;
  const QString format = parser.value(kFormat).toLower();
  if (parser.isSet(kFormat) && format != QStringLiteral("text") && format != QStringLiteral("json"))
    return Fail(
        QStringLiteral("The format must be text or json, not '%1'.").arg(parser.value(kFormat)));
  QString error;
  const std::unique_ptr<CrawlStore> store = OpenStore(parser, error);
  if (!store) return Fail(error);
  const std::optional<QString> forum =
      parser.isSet(kForum) ? std::optional<QString>(parser.value(kForum)) : std::nullopt;
  const std::optional<std::vector<Crawl>> crawls = store->Crawls(forum, error);
  if (!crawls) return Fail(error);
  const ListingFormat listing =
      format == QStringLiteral("json") ? ListingFormat::kJson : ListingFormat::kText;
  return WriteOut(std::nullopt, CrawlListing(*crawls, listing));
}

// --- export ---

int RunExport(const QStringList& arguments) {
  Subcommand command(
      arguments,
      QStringLiteral(
          "Writes a recorded crawl exactly as its run wrote it.\n"
          "  velkaro export --db DB --forum NAME [--crawl ID] "
          "[--format text|lines|csv|json]\n"
          "                 [--output FILE] [--at] [--line-break] [--encoding utf-8|gbk]"),
      {{kForum, QStringLiteral("The forum."), QStringLiteral("NAME")},
       {kCrawl, QStringLiteral("The crawl (default: the forum's newest)."), QStringLiteral("ID")},
       {kFormat, QStringLiteral("text (the default), lines, csv or json."),
        QStringLiteral("text|lines|csv|json")},
       {kOutput, QStringLiteral("Write to FILE instead of standard output."),
        QStringLiteral("FILE")},
       {kAt, QStringLiteral("Put \"@\" before every name.")},
       {kLineBreak, QStringLiteral("End every name with a line break.")},
       {kEncoding, QStringLiteral("utf-8 (default) or gbk."), QStringLiteral("utf-8|gbk")}});
  if (!command.error.isEmpty()) return Fail(command.error);
  if (command.WantsHelp()) return std::fputs(qPrintable(command.HelpText(arguments)), stdout), 0;
  const QCommandLineParser& parser = command.parser;
  if (!parser.isSet(kForum))
    return Fail(QStringLiteral("The forum name is missing: give --forum NAME."));
  CommandLineOptions options;
  options.forumName = QStringToGbk(parser.value(kForum));
  options.atSign = parser.isSet(kAt);
  options.lineBreak = parser.isSet(kLineBreak);
  options.quiet = true;  // no summary: nothing is fetched
  if (parser.isSet(kOutput)) options.outputFile = parser.value(kOutput);
  if (parser.isSet(kFormat)) {
    const std::optional<OutputFormat> format = OutputFormatNamed(parser.value(kFormat));
    if (!format)
      return Fail(QStringLiteral("The format must be text, lines, csv or json, not '%1'.")
                      .arg(parser.value(kFormat)));
    options.format = *format;
  }
  if (parser.isSet(kEncoding)) {
    const QString encoding = parser.value(kEncoding).toLower();
    if (encoding == QStringLiteral("gbk"))
      options.encoding = FileEncoding::kGbk;
    else if (encoding != QStringLiteral("utf-8") && encoding != QStringLiteral("utf8"))
      return Fail(QStringLiteral("The encoding must be utf-8 or gbk, not '%1'.")
                      .arg(parser.value(kEncoding)));
  }
  if (const QString conflict = FormatConflict(
          options.format,
          ShapingOptions{options.atSign, options.lineBreak, parser.isSet(kEncoding), false});
      !conflict.isEmpty())
    return Fail(conflict);
  QString error;
  const std::unique_ptr<CrawlStore> store = OpenStore(parser, error);
  if (!store) return Fail(error);
  const std::optional<std::vector<Crawl>> crawls = ForumCrawls(*store, parser.value(kForum), error);
  if (!crawls) return Fail(error);
  // By default the newest complete crawl: an unfinished one only when named.
  const std::optional<Crawl> crawl = parser.isSet(kCrawl)
                                         ? NamedCrawl(parser, kCrawl, *crawls, error)
                                         : NewestComplete(*crawls, error);
  if (!crawl) return Fail(error);
  NameOutput output(options.encoding);
  if (!output.Open(options.outputFile, false, error)) return Fail(error);
  // The command line's own view writes it: the same bytes as the run's.
  const std::unique_ptr<CommandLineView> view = MakeCommandLineView(
      options, output, [] { return false; }, stderr);
  RunProgress progress;
  progress.firstPage = crawl->firstPage;
  progress.lastCompletePage = crawl->lastPage;
  view->OnRunStarted(progress);
  ReplayedPages replayed;
  if (!ReplayRecordedPages(*store, crawl->id, LLONG_MAX, *view, replayed, error))
    return Fail(error);
  progress.namesSoFar = replayed.names;
  if (crawl->status != CrawlStatus::kComplete) {
    std::vector<std::int64_t> pages;
    for (const SeenPage& page : replayed.pages) pages.push_back(page.page);
    const std::int64_t last = crawl->LastPageKnown();
    std::fprintf(stderr,
                 "velkaro: crawl %lld of %s is %s: written are the names of its page%s %s of %s.\n",
                 static_cast<long long>(crawl->id), qPrintable(crawl->forum),
                 qPrintable(CrawlStatusName(crawl->status)), pages.size() == 1 ? "" : "s",
                 pages.empty() ? "(none)" : PageListText(pages).c_str(),
                 last > 0 ? std::to_string(last).c_str() : "?");
  }
  view->OnRunEnded(progress, RunEnd::kCompleted);
  if (!output.Finish(error) || !view->WroteEverything()) {
    std::fprintf(stderr, "velkaro: %s\n", qPrintable(error));
    return kExitSomePageFailed;
  }
  return kExitAllPagesFetched;
}

// --- diff ---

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
std::optional<Crawl> ComparableCrawl(const QCommandLineParser& parser, const QString& option,
                                     const std::vector<Crawl>& crawls, QString& error) {
  std::optional<Crawl> crawl = NamedCrawl(parser, option, crawls, error);
  if (crawl && crawl->status == CrawlStatus::kAbandoned) {
    error = QStringLiteral("Crawl %1 of %2 was abandoned unfinished and is never compared.")
                .arg(crawl->id)
                .arg(crawl->forum);
    return std::nullopt;
  }
  return crawl;
}

// The two crawls to compare: as named, else the forum's newest complete
// ones of the same pages (for one named, the complete one of its pages
// before or after it); nothing, with the sentence that says what is wrong
// with the pair.
std::optional<std::pair<Crawl, Crawl>> CrawlsToCompare(const QCommandLineParser& parser,
                                                       const std::vector<Crawl>& crawls,
                                                       QString& error) {
  std::optional<Crawl> from;
  std::optional<Crawl> to;
  if (parser.isSet(kFrom) && !(from = ComparableCrawl(parser, kFrom, crawls, error)))
    return std::nullopt;
  if (parser.isSet(kTo) && !(to = ComparableCrawl(parser, kTo, crawls, error))) return std::nullopt;
  const QString forum = crawls.front().forum;
  if (!from && !to) {
    const auto complete = std::count_if(crawls.begin(), crawls.end(), [](const Crawl& crawl) {
      return crawl.status == CrawlStatus::kComplete;
    });
    if (complete < 2) {
      error =
          QStringLiteral("There are fewer than two complete crawls of %1 to compare.").arg(forum);
      return std::nullopt;
    }
    to = NewestComplete(crawls, error);
    from = CompleteOfSamePages(crawls, *to, true);
    if (!from) {
      error = QStringLiteral(
                  "The newest complete crawl of %1 (%2, %3) has no complete crawl of the same "
                  "pages before it: give --from ID.")
                  .arg(forum)
                  .arg(to->id)
                  .arg(AskedPagesText(*to));
      return std::nullopt;
    }
  } else if (!from) {
    from = CompleteOfSamePages(crawls, *to, true);
    if (!from) {
      error = QStringLiteral(
                  "Crawl %1 of %2 has no complete crawl of the same pages (%3) before it to "
                  "compare with: give --from ID.")
                  .arg(to->id)
                  .arg(forum, AskedPagesText(*to));
      return std::nullopt;
    }
  } else if (!to) {
    to = CompleteOfSamePages(crawls, *from, false);
    if (!to) {
      error = QStringLiteral(
                  "Crawl %1 of %2 has no complete crawl of the same pages (%3) after it to "
                  "compare with: give --to ID.")
                  .arg(from->id)
                  .arg(forum, AskedPagesText(*from));
      return std::nullopt;
    }
  }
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

int RunDiff(const QStringList& arguments) {
  Subcommand command(
      arguments,
      QStringLiteral("Says what changed between two crawls of a forum (default: its two newest "
                     "complete crawls).\n"
                     "  velkaro diff --db DB --forum NAME [--from ID] [--to ID] "
                     "[--format text|csv|json] [--output FILE] [--all]"),
      {{kForum, QStringLiteral("The forum."), QStringLiteral("NAME")},
       {kFrom, QStringLiteral("The older crawl."), QStringLiteral("ID")},
       {kTo, QStringLiteral("The newer crawl."), QStringLiteral("ID")},
       {kFormat, QStringLiteral("text (the default), csv or json."),
        QStringLiteral("text|csv|json")},
       {kOutput, QStringLiteral("Write to FILE instead of standard output."),
        QStringLiteral("FILE")},
       {QStringLiteral("all"),
        QStringLiteral("Text: list the members only shifted by others too.")}});
  if (!command.error.isEmpty()) return Fail(command.error);
  if (command.WantsHelp()) return std::fputs(qPrintable(command.HelpText(arguments)), stdout), 0;
  const QCommandLineParser& parser = command.parser;
  if (!parser.isSet(kForum))
    return Fail(QStringLiteral("The forum name is missing: give --forum NAME."));
  const QString formatName = parser.value(kFormat).toLower();
  DiffFormat format = DiffFormat::kText;
  if (formatName == QStringLiteral("csv"))
    format = DiffFormat::kCsv;
  else if (formatName == QStringLiteral("json"))
    format = DiffFormat::kJson;
  else if (parser.isSet(kFormat) && formatName != QStringLiteral("text"))
    return Fail(QStringLiteral("The format must be text, csv or json, not '%1'.")
                    .arg(parser.value(kFormat)));
  QString error;
  const std::unique_ptr<CrawlStore> store = OpenStore(parser, error);
  if (!store) return Fail(error);
  const std::optional<std::vector<Crawl>> crawls = ForumCrawls(*store, parser.value(kForum), error);
  if (!crawls) return Fail(error);
  const std::optional<std::pair<Crawl, Crawl>> pair = CrawlsToCompare(parser, *crawls, error);
  if (!pair) return Fail(error);
  const std::optional<CommonPages> pages = PagesToCompare(pair->first, pair->second, error);
  if (!pages) return Fail(error);
  bool read = false;
  const std::vector<MemberRecord> older =
      MembersOfPages(*store, pair->first, pages->first, pages->last, error, read);
  if (!read) return Fail(error);
  const std::vector<MemberRecord> newer =
      MembersOfPages(*store, pair->second, pages->first, pages->last, error, read);
  if (!read) return Fail(error);
  const std::optional<QString> file =
      parser.isSet(kOutput) ? std::optional<QString>(parser.value(kOutput)) : std::nullopt;
  const ShiftedMembers shifted =
      parser.isSet(QStringLiteral("all")) ? ShiftedMembers::kListed : ShiftedMembers::kCounted;
  return WriteOut(
      file, DiffListing(pair->first, pair->second, DiffCrawls(older, newer), format, shifted));
}

// --- report ---

int RunReport(const QStringList& arguments) {
  Subcommand command(
      arguments,
      QStringLiteral("Writes a forum's crawl history as one HTML page that opens anywhere, with "
                     "nothing beside it.\n"
                     "  velkaro report --db DB --forum NAME [--output FILE]"),
      {{kForum, QStringLiteral("The forum."), QStringLiteral("NAME")},
       {kOutput, QStringLiteral("Write to FILE instead of standard output."),
        QStringLiteral("FILE")}});
  if (!command.error.isEmpty()) return Fail(command.error);
  if (command.WantsHelp()) return std::fputs(qPrintable(command.HelpText(arguments)), stdout), 0;
  const QCommandLineParser& parser = command.parser;
  if (!parser.isSet(kForum))
    return Fail(QStringLiteral("The forum name is missing: give --forum NAME."));
  QString error;
  const std::unique_ptr<CrawlStore> store = OpenStore(parser, error);
  if (!store) return Fail(error);
  const std::optional<QString> file =
      parser.isSet(kOutput) ? std::optional<QString>(parser.value(kOutput)) : std::nullopt;
  return WriteForumReport(*store, parser.value(kForum), file);
}

}  // namespace

bool IsSubcommand(const QStringList& arguments) {
  return arguments.size() >= 2 &&
         (arguments[1] == kCrawls || arguments[1] == kExport || arguments[1] == kDiff ||
          arguments[1] == QLatin1String(kReportCommand));
}

int RunSubcommand(const QStringList& arguments) {
  if (arguments[1] == kCrawls) return RunCrawls(arguments);
  if (arguments[1] == kExport) return RunExport(arguments);
  if (arguments[1] == QLatin1String(kReportCommand)) return RunReport(arguments);
  return RunDiff(arguments);
}

}  // namespace velkaro
