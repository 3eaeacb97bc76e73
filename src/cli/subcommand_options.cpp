/*
 * Turns a subcommand's command line into checked values, an error sentence or help text. The
 * subcommand's syntax drives both halves: its options are first described to a Qt parser, and
 * after parsing only those same options are asked for. The readers fill one shared result and
 * return a sentence, where an empty one means success, so the first sentence that is not empty
 * stops the reading. The outcome starts as a rejection and becomes a run only when no step has
 * left an error.
 */
#include "cli/subcommand_options.h"

#include <QCommandLineParser>
#include <algorithm>

#include "cli/command_line_options.h"
#include "cli/duration_text.h"
#include "cli/option_values.h"

namespace velkaro {
namespace {

// These two stand outside SubcommandOption because every subcommand gets them, whatever its syntax
// lists.
const QString kDatabase = QStringLiteral("db");
const QString kHelp = QStringLiteral("help");

// The largest crawl number and --keep taken: more than any store holds.
constexpr std::int64_t kLargestCount = 999'999'999'999'999'999;

// An option's name, as the parser knows it.
QString NameOf(SubcommandOption option) {
  // There is no default case, so a compiler that checks switches over enums can point out an
  // option added without a name. The name is used both to define the option and to look it up, so
  // the two cannot drift apart.
  switch (option) {
    case SubcommandOption::kForum:
      return QStringLiteral("forum");
    case SubcommandOption::kCrawl:
      return QStringLiteral("crawl");
    case SubcommandOption::kFrom:
      return QStringLiteral("from");
    case SubcommandOption::kTo:
      return QStringLiteral("to");
    case SubcommandOption::kFormat:
      return QStringLiteral("format");
    case SubcommandOption::kOutput:
      return QStringLiteral("output");
    case SubcommandOption::kAt:
      return QStringLiteral("at");
    case SubcommandOption::kLineBreak:
      return QStringLiteral("line-break");
    case SubcommandOption::kEncoding:
      return QStringLiteral("encoding");
    case SubcommandOption::kAll:
      return QStringLiteral("all");
    case SubcommandOption::kKeep:
      return QStringLiteral("keep");
    case SubcommandOption::kOlderThan:
      return QStringLiteral("older-than");
    case SubcommandOption::kVacuum:
      return QStringLiteral("vacuum");
  }
  return {};
}

// "text, csv or json"; with `defaultMarked`, "text (the default), csv or json".
QString Alternatives(const QStringList& names, bool defaultMarked) {
  QStringList words = names;
  if (defaultMarked && !words.isEmpty()) words.first() += QStringLiteral(" (the default)");
  // One name is returned as it is and an empty list gives an empty string; takeLast below needs a
  // list that is not empty. With three names the last is split off: "text, csv" and "json" are
  // joined by " or ".
  if (words.size() < 2) return words.join(QString());
  const QString last = words.takeLast();
  return words.join(QStringLiteral(", ")) + QStringLiteral(" or ") + last;
}

// The option as `syntax`'s help describes it.
QCommandLineOption Described(SubcommandOption option, const SubcommandSyntax& syntax) {
  const QString name = NameOf(option);
  // A third value in the braces names the option's argument and makes the parser demand one;
  // options with only a name and a description are plain flags.
  switch (option) {
    case SubcommandOption::kForum:
      return {name,
              syntax.needsForum ? QStringLiteral("The forum.")
                                : QStringLiteral("Only the crawls of this forum."),
              QStringLiteral("NAME")};
    case SubcommandOption::kCrawl:
      return {name, QStringLiteral("The crawl (default: the forum's newest)."),
              QStringLiteral("ID")};
    case SubcommandOption::kFrom:
      return {name, QStringLiteral("The older crawl."), QStringLiteral("ID")};
    case SubcommandOption::kTo:
      return {name, QStringLiteral("The newer crawl."), QStringLiteral("ID")};
    case SubcommandOption::kFormat:
      // The same list serves twice: as a sentence, "text (the default), csv or json.", and as the
      // argument's name, "text|csv|json".
      return {name, Alternatives(syntax.formats, true) + u'.',
              syntax.formats.join(QLatin1Char('|'))};
    case SubcommandOption::kOutput:
      return {name, QStringLiteral("Write to FILE instead of standard output."),
              QStringLiteral("FILE")};
    case SubcommandOption::kAt:
      return {name, QStringLiteral("Put \"@\" before every name.")};
    case SubcommandOption::kLineBreak:
      return {name, QStringLiteral("End every name with a line break.")};
    case SubcommandOption::kEncoding:
      return {name, QStringLiteral("utf-8 (default) or gbk."), QStringLiteral("utf-8|gbk")};
    case SubcommandOption::kAll:
      return {name, QStringLiteral("Text: list the members only shifted by others too.")};
    case SubcommandOption::kKeep:
      return {name,
              QStringLiteral("Keep each forum's N newest crawls (N from 1) and remove the "
                             "older ones."),
              QStringLiteral("N")};
    case SubcommandOption::kOlderThan:
      return {name,
              QStringLiteral("Remove the crawls last heard of (a page, a heartbeat or the end) "
                             "more than DURATION ago: 12h, 7d, 1w."),
              QStringLiteral("DURATION")};
    case SubcommandOption::kVacuum:
      return {name, QStringLiteral("Then give the room back: SQLite VACUUMs the file (it shrinks); "
                                   "PostgreSQL VACUUMs the tables.")};
  }
  return QCommandLineOption(name);
}

// The parser's help, its usage naming the program velkaro (not the path
// it was started from) and the subcommand.
QString HelpText(const QCommandLineParser& parser, const QString& subcommand) {
  const QString help = parser.helpText();
  // The first line of Qt's help is its own usage line. It is replaced, and the rest is kept from
  // the first line break on, that break included.
  return QStringLiteral("Usage: velkaro %1 [options]").arg(subcommand) +
         help.mid(help.indexOf(QLatin1Char('\n')));
}

// The options a parser that accepted a subcommand's arguments holds: only
// those the subcommand takes are asked for.
class GivenOptions {
 public:
  // Both arguments are held by reference, so they must outlive this object; ReadValues makes it on
  // the stack for one reading.
  GivenOptions(const QCommandLineParser& parser, const SubcommandSyntax& syntax)
      : parser_(parser), syntax_(syntax) {}

  [[nodiscard]] bool Takes(SubcommandOption option) const {
    return std::find(syntax_.options.begin(), syntax_.options.end(), option) !=
           syntax_.options.end();
  }
  [[nodiscard]] bool IsSet(SubcommandOption option) const {
    // Takes comes first because QCommandLineParser warns when asked about an option it was not
    // given.
    return Takes(option) && parser_.isSet(NameOf(option));
  }
  [[nodiscard]] QString Value(SubcommandOption option) const {
    // An empty string may also be what the user typed, so callers that must tell the two apart ask
    // IsSet.
    return IsSet(option) ? parser_.value(NameOf(option)) : QString();
  }
  [[nodiscard]] const SubcommandSyntax& Syntax() const { return syntax_; }

 private:
  const QCommandLineParser& parser_;
  const SubcommandSyntax& syntax_;
};

// A crawl named by `option`: a whole number from 1.
QString ReadCrawlNumber(const GivenOptions& given, SubcommandOption option,
                        std::optional<std::int64_t>& crawl) {
  // An option left out is no error: the number stays empty, and the subcommand decides what that
  // means.
  if (!given.IsSet(option)) return {};
  crawl = WholeNumberIn(given.Value(option), 1, kLargestCount);
  if (!crawl)
    return QStringLiteral("--%1 takes a crawl's number, not '%2'.")
        .arg(NameOf(option), given.Value(option));
  return {};
}

// Reads --forum, --format, --output and the options that shape the output.
QString ReadOutputOptions(const GivenOptions& given, SubcommandArguments& read) {
  using O = SubcommandOption;
  const SubcommandSyntax& syntax = given.Syntax();
  if (given.IsSet(O::kForum)) read.forum = given.Value(O::kForum);
  // Checked before the other options here, so a missing forum is what the user hears of first.
  if (syntax.needsForum && !read.forum)
    return QStringLiteral("The forum name is missing: give --forum NAME.");
  read.formatGiven = given.IsSet(O::kFormat);
  // Lower case lets "JSON" match "json". For a syntax without formats, value(0) gives an empty
  // string where first() would not be allowed.
  read.format = read.formatGiven ? given.Value(O::kFormat).toLower() : syntax.formats.value(0);
  // Only a given name is checked; the message quotes it as typed, before it was put in lower case.
  if (read.formatGiven && !syntax.formats.contains(read.format))
    return QStringLiteral("The format must be %1, not '%2'.")
        .arg(Alternatives(syntax.formats, false), given.Value(O::kFormat));
  if (given.IsSet(O::kOutput)) read.output = given.Value(O::kOutput);
  read.atSign = given.IsSet(O::kAt);
  read.lineBreak = given.IsSet(O::kLineBreak);
  read.all = given.IsSet(O::kAll);
  read.encodingGiven = given.IsSet(O::kEncoding);
  // Without --encoding the field keeps its UTF-8 default, and encodingGiven lets a subcommand tell
  // that from an explicit utf-8.
  if (read.encodingGiven) {
    const std::optional<FileEncoding> named = EncodingNamed(given.Value(O::kEncoding));
    if (!named)
      return QStringLiteral("The encoding must be utf-8 or gbk, not '%1'.")
          .arg(given.Value(O::kEncoding));
    read.encoding = *named;
  }
  return {};
}

// Reads --keep, --older-than and --vacuum: exactly one of the first two.
QString ReadPruneOptions(const GivenOptions& given, SubcommandArguments& read) {
  using O = SubcommandOption;
  // Taking --keep marks a subcommand that prunes: for any other, --older-than and --vacuum are not
  // read either.
  if (!given.Takes(O::kKeep)) return {};
  // Equal means both given or neither, and each has its own sentence; past this point exactly one
  // is set.
  if (given.IsSet(O::kKeep) == given.IsSet(O::kOlderThan))
    return given.IsSet(O::kKeep)
               ? QStringLiteral("--keep and --older-than do not go together: give one of them.")
               : QStringLiteral("Say which crawls go: give --keep N or --older-than DURATION.");
  if (given.IsSet(O::kKeep)) {
    // The lower bound of 1 refuses "--keep 0".
    read.keep = WholeNumberIn(given.Value(O::kKeep), 1, kLargestCount);
    if (!read.keep)
      return QStringLiteral("--keep takes a whole number of crawls from 1, not '%1'.")
          .arg(given.Value(O::kKeep));
  } else {
    read.olderThan = ParseDuration(given.Value(O::kOlderThan));
    // The value must be tested for presence before count() is read. Zero and negative durations
    // are refused like text that is no duration.
    if (!read.olderThan || read.olderThan->count() <= 0)
      return DurationError(QStringLiteral("--older-than"), given.Value(O::kOlderThan));
  }
  read.vacuum = given.IsSet(O::kVacuum);
  return {};
}

// The values of a parser that accepted the arguments; the sentence for
// the first unusable one.
QString ReadValues(const QCommandLineParser& parser, const SubcommandSyntax& syntax,
                   SubcommandArguments& read) {
  const GivenOptions given(parser, syntax);
  read.database = parser.value(kDatabase);
  // This order decides which error is reported when several values are bad: output options, then
  // crawl numbers, then pruning.
  if (QString error = ReadOutputOptions(given, read); !error.isEmpty()) return error;
  // Each option is paired with the address of the field it fills, so one loop reads all three.
  // Those the subcommand does not take count as not set and are passed over.
  for (const auto& [option, crawl] :
       {std::pair{SubcommandOption::kCrawl, &read.crawl},
        std::pair{SubcommandOption::kFrom, &read.from}, std::pair{SubcommandOption::kTo, &read.to}})
    if (QString error = ReadCrawlNumber(given, option, *crawl); !error.isEmpty()) return error;
  return ReadPruneOptions(given, read);
}

}  // namespace

ParsedSubcommand ParseSubcommand(const SubcommandSyntax& syntax, const QStringList& arguments) {
  QCommandLineParser parser;
  parser.setApplicationDescription(syntax.description);
  parser.addOption({kDatabase, QStringLiteral("The database the crawls are recorded in."),
                    QStringLiteral("DB")});
  // Options the syntax leaves out stay unknown to the parser, so giving one is an error and not
  // silently ignored.
  for (SubcommandOption option : syntax.options) parser.addOption(Described(option, syntax));
  parser.addHelpOption();
  QStringList rest = arguments;
  // The list must hold at least the program's name and the subcommand's. Qt skips the first entry
  // itself; the second would count as a stray argument: "velkaro prune --db x" is parsed as
  // "velkaro --db x".
  rest.removeAt(1);  // the subcommand's name
  ParsedSubcommand parsed;
  // parse() only reports, unlike process(), which would print and exit by itself. The branches
  // below run in order of precedence: help comes before the check for --db, so "prune --help"
  // works alone, but after the checks for unknown, repeated and stray arguments.
  if (!parser.parse(rest)) {
    parsed.error = parser.errorText();
  } else if (const QString repeated = RepeatedOption(parser); !repeated.isEmpty()) {
    parsed.error = RepeatedOptionError(repeated);
  } else if (!parser.positionalArguments().isEmpty()) {
    parsed.error =
        QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().first());
  } else if (parser.isSet(kHelp)) {
    parsed.action = SubcommandAction::kShowHelp;
    parsed.helpText = HelpText(parser, syntax.name);
    return parsed;
  } else if (!parser.isSet(kDatabase)) {
    parsed.error = QStringLiteral("The database is missing: give --db DB.");
  } else {
    parsed.error = ReadValues(parser, syntax, parsed.arguments);
  }
  // With an error set, the action keeps its initial kReject.
  if (parsed.error.isEmpty()) parsed.action = SubcommandAction::kRun;
  return parsed;
}

}  // namespace velkaro
