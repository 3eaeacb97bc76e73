#include "cli/command_line_options.h"

#include <langinfo.h>

#include <QCommandLineParser>
#include <QRegularExpression>
#include <cwchar>
#include <string>

#include "text/qstring_gbk.h"

namespace velkaro {
namespace {

const QString kForum = QStringLiteral("forum");
const QString kPages = QStringLiteral("pages");
const QString kAt = QStringLiteral("at");
const QString kLineBreak = QStringLiteral("line-break");
const QString kOutput = QStringLiteral("output");
const QString kEncoding = QStringLiteral("encoding");
const QString kStopAtRepeat = QStringLiteral("stop-at-repeat");

// Standard error and the help: --quiet, and the --help-all that the parser offers.
const QString kQuiet = QStringLiteral("quiet");
const QString kHelpAll = QStringLiteral("help-all");

void DescribeOptions(QCommandLineParser& parser) {
  parser.setApplicationDescription(
      QStringLiteral("Collects the member names of one forum, page by page, as the window does.\n"
                     "  velkaro --forum NAME --pages N [--at] [--line-break] [--output FILE] "
                     "[--encoding utf-8|gbk] [--stop-at-repeat] [--quiet]\n"
                     "With no arguments, velkaro opens its window.\n"
                     "Exit codes: 0 every page fetched, 1 some page failed, 2 bad arguments, "
                     "130 interrupted."));
  parser.addOptions({
      {kForum, QStringLiteral("The forum's name."), QStringLiteral("NAME")},
      {kPages, QStringLiteral("How many member pages to read, from page 1."), QStringLiteral("N")},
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
      {kQuiet,
       QStringLiteral("Say on standard error only which pages failed and what went wrong.")},
  });
  parser.addHelpOption();
  parser.addVersionOption();
}

std::optional<int> PositiveWholeNumber(const QString& text) {
  static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
  if (!digits.match(text).hasMatch()) return std::nullopt;
  bool fits = false;
  const int value = text.toInt(&fits);
  return fits && value > 0 ? std::optional<int>(value) : std::nullopt;
}

std::optional<FileEncoding> EncodingNamed(const QString& name) {
  const QString lower = name.toLower();
  if (lower == QStringLiteral("utf-8") || lower == QStringLiteral("utf8"))
    return FileEncoding::kUtf8;
  if (lower == QStringLiteral("gbk")) return FileEncoding::kGbk;
  return std::nullopt;
}

// Fills `parsed.options` from a parser that accepted the arguments; the
// error sentence when a value is missing or unusable.
QString ReadOptions(const QCommandLineParser& parser, CommandLineOptions& options) {
  if (!parser.positionalArguments().isEmpty())
    return QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().first());
  if (!parser.isSet(kForum)) return QStringLiteral("The forum name is missing: give --forum NAME.");
  if (!parser.isSet(kPages)) return QStringLiteral("The page count is missing: give --pages N.");
  const QString name = parser.value(kForum);
  if (name.isEmpty()) return QStringLiteral("The forum name is empty: give --forum NAME.");
  options.forumName = QStringToGbk(name);
  if (GbkToQString(options.forumName) != name)
    return QStringLiteral("The forum name '%1' holds characters that GBK cannot hold.").arg(name);
  const std::optional<int> pages = PositiveWholeNumber(parser.value(kPages));
  if (!pages)
    return QStringLiteral("The page count must be a whole number from 1 to 2147483647, not '%1'.")
        .arg(parser.value(kPages));
  options.pageCount = *pages;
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

// The first option given more than once, as "--pages"; empty when none is.
QString RepeatedOption(const QCommandLineParser& parser) {
  QStringList seen;
  for (const QString& name : parser.optionNames()) {
    if (seen.contains(name))
      return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
    seen << name;
  }
  return {};
}

}  // namespace

ParsedCommandLine ParseCommandLine(const QStringList& arguments) {
  QCommandLineParser parser;
  DescribeOptions(parser);
  ParsedCommandLine parsed;
  parsed.helpText = parser.helpText();
  if (!parser.parse(arguments)) {
    parsed.error = parser.errorText();
  } else if (const QString repeated = RepeatedOption(parser); !repeated.isEmpty()) {
    parsed.error = QStringLiteral("The option %1 is given more than once.").arg(repeated);
  } else if (parser.isSet(QStringLiteral("help")) || parser.isSet(kHelpAll)) {
    parsed.action = CommandLineAction::kShowHelp;
  } else if (parser.isSet(QStringLiteral("version"))) {
    parsed.action = CommandLineAction::kShowVersion;
  } else {
    parsed.error = ReadOptions(parser, parsed.options);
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
