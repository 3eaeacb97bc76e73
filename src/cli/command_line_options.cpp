#include "cli/command_line_options.h"

#include <langinfo.h>

#include <QCommandLineParser>
#include <QRegularExpression>
#include <climits>
#include <cmath>
#include <cwchar>
#include <string>

#include "cli/duration_text.h"
#include "cli/option_values.h"
#include "text/qstring_gbk.h"
#include "web/proxy_address.h"

namespace velkaro {
namespace {

const QString kForum = QStringLiteral("forum");
const QString kPages = QStringLiteral("pages");
const QString kAt = QStringLiteral("at");
const QString kLineBreak = QStringLiteral("line-break");
const QString kOutput = QStringLiteral("output");
const QString kEncoding = QStringLiteral("encoding");
const QString kStopAtRepeat = QStringLiteral("stop-at-repeat");
const QString kFromPage = QStringLiteral("from-page");
const QString kRetries = QStringLiteral("retries");
const QString kDelay = QStringLiteral("delay");
const QString kAppend = QStringLiteral("append");
const QString kAllPages = QStringLiteral("all");
const QString kProxy = QStringLiteral("proxy");

// The most tries after the first, and the longest pause, a user may ask for.
constexpr int kMostRetries = 100;
constexpr double kLongestDelaySeconds = 3600;

// --format, and which options each format takes.
const QString kFormat = QStringLiteral("format");

void DescribeFormatOption(QCommandLineParser& parser) {
  parser.setApplicationDescription(
      parser.applicationDescription() +
      QStringLiteral(
          "\nFormats: --format text (the default, as above), lines (one name per line), csv "
          "or json (a member table: page, rank, name, user name, level, experience, VIP). "
          "--line-break is for text only; --at and --encoding are for text and lines."));
  parser.addOption({kFormat,
                    QStringLiteral("What to write: text (the default: the names as the window "
                                   "shows them), lines, csv or json."),
                    QStringLiteral("text|lines|csv|json")});
}

// Reads --format into `options`; the error sentence for an unknown format
// or an option the format does not take.
QString ReadFormat(const QCommandLineParser& parser, CommandLineOptions& options) {
  if (!parser.isSet(kFormat)) return {};
  const std::optional<OutputFormat> format = OutputFormatNamed(parser.value(kFormat));
  if (!format)
    return QStringLiteral("The format must be text, lines, csv or json, not '%1'.")
        .arg(parser.value(kFormat));
  options.format = *format;
  return FormatConflict(*format, ShapingOptions{parser.isSet(kAt), parser.isSet(kLineBreak),
                                                parser.isSet(kEncoding), parser.isSet(kAppend)});
}

// A long crawl left to itself: --on-block, --block-wait, --block-tries and
// --max-failures-in-a-row.
const QString kOnBlock = QStringLiteral("on-block");
const QString kBlockWait = QStringLiteral("block-wait");
const QString kBlockTries = QStringLiteral("block-tries");
const QString kMaxFailuresInARow = QStringLiteral("max-failures-in-a-row");
constexpr double kLongestBlockWaitSeconds = 86400;
constexpr int kMostBlockTries = 100;
constexpr int kMostFailuresInARow = 1'000'000;

void DescribeUnattendedOptions(QCommandLineParser& parser) {
  parser.addOptions({
      {kOnBlock,
       QStringLiteral("What a verification page (安全验证) does: stop the run there (the default), "
                      "or wait and ask the page again, and wait out failed pages in a row too."),
       QStringLiteral("stop|wait")},
      {kBlockWait,
       QStringLiteral("The first wait of --on-block wait, in seconds (a decimal, default 600); "
                      "each later wait doubles, up to 8 times it. 8 times it is also the longest "
                      "Retry-After a page waits for."),
       QStringLiteral("SECONDS")},
      {kBlockTries,
       QStringLiteral("How often --on-block wait asks a blocked page again (default 6)."),
       QStringLiteral("N")},
      {kMaxFailuresInARow,
       QStringLiteral("End the run after N failed pages in a row (default 5; 0: never); with "
                      "--on-block wait, wait and ask the first of them again instead."),
       QStringLiteral("N")},
  });
}

// The crawl store: --db, --fresh and --continue-within, and the
// subcommands that read it.
const QString kDatabase = QStringLiteral("db");
const QString kFresh = QStringLiteral("fresh");
const QString kContinueWithin = QStringLiteral("continue-within");
// The longest --continue-within: ten years.
constexpr std::int64_t kLongestContinueWithinMs = 3650LL * 24 * 60 * 60 * 1000;

void DescribeStoreOptions(QCommandLineParser& parser) {
  parser.setApplicationDescription(
      parser.applicationDescription() +
      QStringLiteral(
          "\nWith --db the crawl is recorded in a database (a SQLite file, or "
          "postgresql://USER@HOST[:PORT]/DBNAME); the same command again continues an unfinished "
          "crawl, and its output is the whole crawl's.\n"
          "Looking back at recorded crawls:\n"
          "  velkaro crawls --db DB [--forum NAME] [--format text|json]\n"
          "  velkaro export --db DB --forum NAME [--crawl ID] [--format text|lines|csv|json]\n"
          "                 [--output FILE] [--at] [--line-break] [--encoding utf-8|gbk]\n"
          "  velkaro diff --db DB --forum NAME [--from ID] [--to ID] [--format text|csv|json]\n"
          "               [--output FILE] [--all]\n"
          "  velkaro report --db DB --forum NAME [--output FILE]\n"
          "  velkaro prune --db DB [--forum NAME] (--keep N | --older-than DURATION)\n"
          "                [--vacuum]"));
  parser.addOptions({
      {kDatabase,
       QStringLiteral("Record the crawl in DB (a SQLite file, or postgresql://USER[:PASSWORD]@HOST"
                      "[:PORT]/DBNAME) and continue an unfinished one."),
       QStringLiteral("DB")},
      {kFresh, QStringLiteral("Start a new crawl in the database, even when one is unfinished.")},
      {kContinueWithin,
       QStringLiteral(
           "Continue an unfinished crawl only when it was last heard of within DURATION (30m, "
           "24h, 7d; default 24h); an older one is marked abandoned and a new crawl "
           "starts."),
       QStringLiteral("DURATION")},
  });
}

// Reads --db and --fresh; the error sentence when --fresh comes alone.
QString ReadStoreOptions(const QCommandLineParser& parser, CommandLineOptions& options) {
  if (parser.isSet(kDatabase)) options.database = parser.value(kDatabase);
  options.fresh = parser.isSet(kFresh);
  if (options.fresh && !options.database)
    return QStringLiteral("--fresh starts a new crawl in a database: give --db DB too.");
  if (parser.isSet(kContinueWithin)) {
    const std::optional<std::chrono::milliseconds> within =
        ParseDuration(parser.value(kContinueWithin));
    if (!within || within->count() <= 0 || within->count() > kLongestContinueWithinMs)
      return QStringLiteral(
                 "--continue-within takes a duration such as 30m, 24h or 7d (at most 3650d), "
                 "not '%1'.")
          .arg(parser.value(kContinueWithin));
    if (!options.database)
      return QStringLiteral("--continue-within is about crawls in a database: give --db DB too.");
    options.continueWithinMs = within->count();
  }
  return {};
}

// A list of forums shared by whoever runs it: --forums, --output-dir,
// --every, and --no-output for a crawl recorded only.
const QString kForums = QStringLiteral("forums");
const QString kOutputDir = QStringLiteral("output-dir");
const QString kEvery = QStringLiteral("every");
const QString kNoOutput = QStringLiteral("no-output");

void DescribeListOptions(QCommandLineParser& parser) {
  parser.setApplicationDescription(
      parser.applicationDescription() +
      QStringLiteral(
          "\nA list of forums: velkaro --forums FILE --pages N|all --db DB [--every DURATION] "
          "[--output-dir DIR] crawls each forum of FILE in turn, each its own crawl; several "
          "processes, on one machine or several sharing a PostgreSQL database, share the list: "
          "a forum another live process crawls is skipped. Exit codes then: 0 every forum "
          "completed or skipped, 3 some forum stayed blocked, 1 some forum failed."));
  parser.addOptions({
      {kForums,
       QStringLiteral("Crawl every forum named in FILE (UTF-8, one name per line; blank lines and "
                      "# comments are skipped) in turn, each its own crawl in --db."),
       QStringLiteral("FILE")},
      {kOutputDir,
       QStringLiteral("With --forums, write each forum's names to DIR/FORUM.txt (.csv, .json "
                      "with --format); without it a list writes no names."),
       QStringLiteral("DIR")},
      {kEvery,
       QStringLiteral("Skip a forum whose newest complete crawl in --db ended less than DURATION "
                      "ago (12h, 7d, 1w)."),
       QStringLiteral("DURATION")},
      {kNoOutput, QStringLiteral("Record the crawl in --db without writing the names anywhere.")},
  });
}

// Reads the options of DescribeListOptions, after --db; the error sentence
// when they are unusable or do not go together.
QString ReadListOptions(const QCommandLineParser& parser, CommandLineOptions& options) {
  if (parser.isSet(kForums)) {
    if (parser.value(kForums).isEmpty())
      return QStringLiteral("The list of forums is empty: give --forums FILE.");
    options.forumsFile = parser.value(kForums);
    if (!options.database)
      return QStringLiteral("--forums records every crawl in a database: give --db DB too.");
    if (options.outputFile)
      return QStringLiteral(
          "--forums writes one file per forum: give --output-dir DIR instead of --output.");
  }
  if (parser.isSet(kOutputDir)) {
    if (!options.forumsFile)
      return QStringLiteral("--output-dir is for a list of forums: give --forums FILE too.");
    if (parser.value(kOutputDir).isEmpty())
      return QStringLiteral("The output folder is empty: give --output-dir DIR.");
    options.outputDir = parser.value(kOutputDir);
  }
  if (parser.isSet(kEvery)) {
    const std::optional<std::chrono::milliseconds> every = ParseDuration(parser.value(kEvery));
    if (!every || every->count() <= 0 || every->count() > kLongestContinueWithinMs)
      return DurationError(QStringLiteral("--every"), parser.value(kEvery));
    if (!options.database)
      return QStringLiteral("--every is about crawls in a database: give --db DB too.");
    options.everyMs = every->count();
  }
  options.noOutput = parser.isSet(kNoOutput);
  if (options.noOutput) {
    if (!options.database)
      return QStringLiteral("--no-output only records the crawl: give --db DB too.");
    if (options.outputFile || options.outputDir)
      return QStringLiteral("--no-output writes no names: give no --output or --output-dir.");
  }
  return {};
}

// Standard error and the help: --quiet, and the --help-all that the parser offers.
const QString kQuiet = QStringLiteral("quiet");
const QString kHelpAll = QStringLiteral("help-all");

// -h, --help, and --help-all kept as a name of the same help: Qt's own
// options (-platform...) belong to the window, which takes no arguments.
void AddHelpOptions(QCommandLineParser& parser) {
  parser.addOption({{QStringLiteral("?"), QStringLiteral("h"), QStringLiteral("help")},
                    QStringLiteral("Displays this help.")});
  QCommandLineOption helpAll(kHelpAll);
  helpAll.setFlags(QCommandLineOption::HiddenFromHelp);
  parser.addOption(helpAll);
}

// The parser's help, its usage line naming the program velkaro (not the
// path it was started from) and the options every run needs.
QString HelpText(const QCommandLineParser& parser) {
  QString text = parser.helpText();
  const qsizetype lineEnd = text.indexOf(QLatin1Char('\n'));
  return QStringLiteral(
             "Usage: velkaro --forum <NAME> --pages <N|all> [options]\n"
             "       velkaro --forums <FILE> --pages <N|all> --db <DB> [options]\n"
             "       velkaro --help | --version") +
         text.mid(lineEnd);
}

void DescribeOptions(QCommandLineParser& parser) {
  parser.setApplicationDescription(
      QStringLiteral("Collects the member names of one forum, page by page, as the window does.\n"
                     "With no arguments, velkaro opens its window.\n"
                     "Exit codes: 0 every page fetched, 1 some page failed, 2 bad arguments, "
                     "3 the forum asked for a verification, 130 Ctrl+C (another stop signal: "
                     "128 + its number)."));
  parser.addOptions({
      {kForum, QStringLiteral("The forum's name."), QStringLiteral("NAME")},
      {kPages,
       QStringLiteral("The last member page to read; all: as many as the forum's first page "
                      "says it has."),
       QStringLiteral("N|all")},
      {kFromPage,
       QStringLiteral("The first page to read (default 1), to continue a crawl; --pages stays "
                      "the last page, not a number of pages."),
       QStringLiteral("P")},
      {kAt, QStringLiteral("Put \"@\" before every name (前面加@).")},
      {kLineBreak, QStringLiteral("End every name with a line break (自动换行).")},
      {kOutput,
       QStringLiteral("Write the names to FILE instead of standard output (- is standard output)."),
       QStringLiteral("FILE")},
      {kEncoding, QStringLiteral("Encoding of the names written: utf-8 (default) or gbk."),
       QStringLiteral("utf-8|gbk")},
      {kStopAtRepeat,
       QStringLiteral("End the run, with exit code 0, at the first page whose names are those of "
                      "an earlier page.")},
      {kAppend, QStringLiteral("Add the names to the end of FILE instead of replacing it.")},
      {kRetries,
       QStringLiteral("Ask a page that failed for a reason that may pass (refused, reset, "
                      "time-out, 5xx, 429, empty) again up to N times, after 1 s, 2 s, 4 s... "
                      "or what the server's Retry-After says (default 2; 0: never)."),
       QStringLiteral("N")},
      {kDelay,
       QStringLiteral("Wait SECONDS (a decimal, give or take a quarter) before every request "
                      "after the first (default 0)."),
       QStringLiteral("SECONDS")},
      {kProxy,
       QStringLiteral("Send every request through the proxy at URL: http://, https:// or "
                      "socks5h://, with user:password@ when it asks for credentials; '' for "
                      "none. Without it, the proxy environment variables apply (https_proxy, "
                      "http_proxy, all_proxy, no_proxy)."),
       QStringLiteral("URL")},
      {kQuiet,
       QStringLiteral("Say on standard error only which pages failed and what went wrong.")},
  });
  DescribeUnattendedOptions(parser);
  DescribeFormatOption(parser);
  DescribeStoreOptions(parser);
  DescribeListOptions(parser);
  AddHelpOptions(parser);
  parser.addVersionOption();
}

// The sentence for a page number `text` that is not one: `what` names it
// ("The first page") and `expected` says what it may be.
QString PageNumberError(const QString& what, const QString& expected, const QString& text) {
  static const QRegularExpression tooLarge(QStringLiteral("^0*[1-9][0-9]*$"));
  if (tooLarge.match(text).hasMatch())
    return QStringLiteral("%1 %2 is more than a run can read (at most %3).")
        .arg(what, text)
        .arg(INT_MAX);
  return QStringLiteral("%1 must be %2, not '%3'.").arg(what, expected, text);
}

// Reads --from-page, --retries, --delay, --append and --proxy; the error sentence
// when one is unusable.
QString ReadCrawlOptions(const QCommandLineParser& parser, CommandLineOptions& options) {
  if (parser.isSet(kFromPage)) {
    const auto first = WholeNumberIn(parser.value(kFromPage), 1, INT_MAX);
    if (!first)
      return PageNumberError(QStringLiteral("The first page"),
                             QStringLiteral("a whole number from 1 up"), parser.value(kFromPage));
    if (!options.pagesFromForum && *first > options.pageCount)
      return QStringLiteral("The first page %1 lies past the last page %2.")
          .arg(*first)
          .arg(options.pageCount);
    options.firstPage = *first;
  }
  if (parser.isSet(kRetries)) {
    const auto retries = WholeNumberIn(parser.value(kRetries), 0, kMostRetries);
    if (!retries)
      return QStringLiteral("The retries must be a whole number from 0 to %1, not '%2'.")
          .arg(kMostRetries)
          .arg(parser.value(kRetries));
    options.retries = static_cast<int>(*retries);
  }
  if (parser.isSet(kDelay)) {
    bool isNumber = false;
    const double seconds = parser.value(kDelay).toDouble(&isNumber);
    if (!isNumber || !(seconds >= 0) || seconds > kLongestDelaySeconds)
      return QStringLiteral("The delay must be a number of seconds from 0 to %1, not '%2'.")
          .arg(kLongestDelaySeconds)
          .arg(parser.value(kDelay));
    options.delayMs = std::llround(seconds * 1000);
  }
  options.append = parser.isSet(kAppend);
  if (options.append && !parser.isSet(kOutput))
    return QStringLiteral("--append adds to a file: give --output FILE too.");
  if (parser.isSet(kProxy)) {
    options.proxy = parser.value(kProxy).toStdString();
    if (const std::string problem = ProxyNameProblem(*options.proxy); !problem.empty())
      return QString::fromStdString(problem);
  }
  return {};
}

// Reads the options of DescribeUnattendedOptions; the error sentence when
// one is unusable.
QString ReadUnattendedOptions(const QCommandLineParser& parser, CommandLineOptions& options) {
  if (parser.isSet(kOnBlock)) {
    const QString what = parser.value(kOnBlock);
    if (what != QStringLiteral("stop") && what != QStringLiteral("wait"))
      return QStringLiteral("--on-block takes stop or wait, not '%1'.").arg(what);
    options.waitOutBlocks = what == QStringLiteral("wait");
  }
  if (parser.isSet(kBlockWait)) {
    bool isNumber = false;
    const double seconds = parser.value(kBlockWait).toDouble(&isNumber);
    const std::int64_t ms = isNumber ? std::llround(seconds * 1000) : 0;
    if (!isNumber || !(seconds > 0) || seconds > kLongestBlockWaitSeconds || ms <= 0)
      return QStringLiteral(
                 "The block wait must be a number of seconds above 0, at most %1, "
                 "not '%2'.")
          .arg(kLongestBlockWaitSeconds)
          .arg(parser.value(kBlockWait));
    options.blockWaitMs = ms;
  }
  if (parser.isSet(kBlockTries)) {
    const auto tries = WholeNumberIn(parser.value(kBlockTries), 0, kMostBlockTries);
    if (!tries)
      return QStringLiteral("The block tries must be a whole number from 0 to %1, not '%2'.")
          .arg(kMostBlockTries)
          .arg(parser.value(kBlockTries));
    options.blockTries = static_cast<int>(*tries);
  }
  if (parser.isSet(kMaxFailuresInARow)) {
    const auto most = WholeNumberIn(parser.value(kMaxFailuresInARow), 0, kMostFailuresInARow);
    if (!most)
      return QStringLiteral("The failures in a row must be a whole number from 0 to %1, not '%2'.")
          .arg(kMostFailuresInARow)
          .arg(parser.value(kMaxFailuresInARow));
    options.maxFailuresInARow = static_cast<int>(*most);
  }
  return {};
}

// Fills `parsed.options` from a parser that accepted the arguments; the
// error sentence when a value is missing or unusable.
QString ReadOptions(const QCommandLineParser& parser, CommandLineOptions& options) {
  if (!parser.positionalArguments().isEmpty())
    return QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().first());
  if (parser.isSet(kForum) && parser.isSet(kForums))
    return QStringLiteral("Give --forum NAME or --forums FILE, not both.");
  if (!parser.isSet(kForum) && !parser.isSet(kForums))
    return QStringLiteral("The forum name is missing: give --forum NAME.");
  if (!parser.isSet(kPages)) return QStringLiteral("The page count is missing: give --pages N.");
  if (parser.isSet(kForum)) {
    const QString name = parser.value(kForum);
    if (name.isEmpty()) return QStringLiteral("The forum name is empty: give --forum NAME.");
    options.forumName = QStringToGbk(name);
    if (GbkToQString(options.forumName) != name)
      return QStringLiteral("The forum name '%1' holds characters that GBK cannot hold.").arg(name);
  }
  options.pagesFromForum = parser.value(kPages) == kAllPages;
  if (!options.pagesFromForum) {
    const auto pages = WholeNumberIn(parser.value(kPages), 1, INT_MAX);
    if (!pages)
      return PageNumberError(QStringLiteral("The page count"),
                             QStringLiteral("all or a whole number from 1 up"),
                             parser.value(kPages));
    options.pageCount = static_cast<int>(*pages);
  }
  if (const QString error = ReadCrawlOptions(parser, options); !error.isEmpty()) return error;
  if (const QString error = ReadUnattendedOptions(parser, options); !error.isEmpty()) return error;
  if (parser.isSet(kEncoding)) {
    const std::optional<FileEncoding> encoding = EncodingNamed(parser.value(kEncoding));
    if (!encoding)
      return QStringLiteral("The encoding must be utf-8 or gbk, not '%1'.")
          .arg(parser.value(kEncoding));
    options.encoding = *encoding;
  }
  options.atSign = parser.isSet(kAt);
  options.lineBreak = parser.isSet(kLineBreak);
  options.stopAtRepeat = parser.isSet(kStopAtRepeat);
  options.quiet = parser.isSet(kQuiet);
  if (parser.isSet(kOutput)) options.outputFile = parser.value(kOutput);
  return {};
}

}  // namespace

QString RepeatedOption(const QCommandLineParser& parser) {
  QStringList seen;
  for (const QString& name : parser.optionNames()) {
    if (seen.contains(name))
      return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
    seen << name;
  }
  return {};
}

QString RepeatedOptionError(const QString& option) {
  return QStringLiteral("The option %1 is given more than once.").arg(option);
}

ParsedCommandLine ParseCommandLine(const QStringList& arguments) {
  QCommandLineParser parser;
  DescribeOptions(parser);
  ParsedCommandLine parsed;
  parsed.helpText = HelpText(parser);
  if (!parser.parse(arguments)) {
    parsed.error = parser.errorText();
  } else if (const QString repeated = RepeatedOption(parser); !repeated.isEmpty()) {
    parsed.error = RepeatedOptionError(repeated);
  } else if (parser.isSet(QStringLiteral("help")) || parser.isSet(kHelpAll)) {
    parsed.action = CommandLineAction::kShowHelp;
  } else if (parser.isSet(QStringLiteral("version"))) {
    parsed.action = CommandLineAction::kShowVersion;
  } else {
    parsed.error = ReadOptions(parser, parsed.options);
    if (parsed.error.isEmpty()) parsed.error = ReadFormat(parser, parsed.options);
    if (parsed.error.isEmpty()) parsed.error = ReadStoreOptions(parser, parsed.options);
    if (parsed.error.isEmpty()) parsed.error = ReadListOptions(parser, parsed.options);
    if (parsed.error.isEmpty()) parsed.action = CommandLineAction::kRun;
  }
  return parsed;
}

QStringList ArgumentsFromLocale(int argc, const char* const* argv) {
  const std::string codeset = nl_langinfo(CODESET);
  const bool utf8 = codeset == "UTF-8" || codeset == "ANSI_X3.4-1968";
  QStringList arguments;
  for (int i = 0; i < argc; ++i) {
    const char* source = argv[i];
    std::mbstate_t state{};
    const std::size_t length = utf8 ? std::size_t(-1) : std::mbsrtowcs(nullptr, &source, 0, &state);
    if (length == std::size_t(-1)) {
      arguments << QString::fromUtf8(argv[i]);
      continue;
    }
    std::wstring wide(length, L'\0');
    source = argv[i];
    state = {};
    std::mbsrtowcs(wide.data(), &source, length, &state);
    arguments << QString::fromStdWString(wide);
  }
  return arguments;
}

}  // namespace velkaro
