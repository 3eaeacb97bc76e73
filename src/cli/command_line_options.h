// The command line's arguments: what `velkaro --forum NAME --pages N ...`
// asks for, read with QCommandLineParser. Parsing never exits the program;
// the caller prints help, the version or the error.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

#include "cli/output_format.h"
#include "run/block_waits.h"
#include "run/page_pacing.h"
#include "text/text.h"
#include "files/text_file.h"

class QCommandLineParser;

namespace velkaro {

struct CommandLineOptions {
  Text forumName;  // GBK
  int pageCount = 0;
  bool atSign = false;
  bool lineBreak = false;
  std::optional<QString> outputFile;  // standard output when not given
  FileEncoding encoding = FileEncoding::kUtf8;
  bool stopAtRepeat = false;  // end the run at the first page that repeats an earlier one
  // Forum behaviour and continuing a crawl.
  bool pagesFromForum = false;    // --pages all: the forum's first page gives the count
  std::int64_t firstPage = 1;     // --from-page
  int retries = kDefaultRetries;  // --retries: tries after the first for a failure that may pass
  std::int64_t delayMs = 0;       // --delay, in milliseconds
  bool append = false;            // --append: add to FILE instead of replacing it
  // Waiting out blocks and outages.
  bool waitOutBlocks = false;                         // --on-block wait
  std::int64_t blockWaitMs = kDefaultBlockWaitMs;     // --block-wait, in milliseconds
  int blockTries = kDefaultBlockTries;                // --block-tries
  int maxFailuresInARow = kDefaultMaxFailuresInARow;  // --max-failures-in-a-row; 0: no limit

  // --format: the decorated text, or the members as lines, CSV or JSON.
  OutputFormat format = OutputFormat::kText;

  // Standard error: only the failed pages and error sentences (--quiet).
  bool quiet = false;

  // --db: the crawl store (a SQLite file or a postgresql:// address);
  // --fresh: a new crawl even when an unfinished one is recorded.
  std::optional<QString> database;
  bool fresh = false;
  // --continue-within: how long ago an unfinished crawl may have been last
  // heard of and still be continued (none: the store's default, a day).
  std::optional<std::int64_t> continueWithinMs;

  // --proxy: every request through it; "" none; not given, the environment's.
  std::optional<Text> proxy;

  // A list of forums: --forums FILE (each its own crawl, with these
  // options), --output-dir DIR (FORUM.txt/.csv/.json there; else no names
  // are written).
  std::optional<QString> forumsFile;
  std::optional<QString> outputDir;
  // --every: a forum whose newest complete crawl ended less than this long
  // ago is skipped.
  std::optional<std::int64_t> everyMs;
  // --no-output: record in --db without writing names anywhere.
  bool noOutput = false;
};

enum class CommandLineAction { kRun, kShowHelp, kShowVersion, kReject };

struct ParsedCommandLine {
  CommandLineAction action = CommandLineAction::kReject;
  CommandLineOptions options;  // for kRun
  QString error;               // for kReject: one sentence
  QString helpText;            // the usage and the options, for every action
};

// Reads `arguments` (the program's name first, as QCoreApplication gives
// them). A missing or malformed value, an unknown option, a stray
// argument or a forum name that GBK cannot hold give kReject.
[[nodiscard]] ParsedCommandLine ParseCommandLine(const QStringList& arguments);

// The first option a parser that accepted the arguments saw more than
// once, as "--pages"; empty when none was.
[[nodiscard]] QString RepeatedOption(const QCommandLineParser& parser);
// "The option --pages is given more than once."
[[nodiscard]] QString RepeatedOptionError(const QString& option);

// The program's arguments decoded from the locale's encoding (UTF-8 when
// the locale names plain ASCII).
[[nodiscard]] QStringList ArgumentsFromLocale(int argc, const char* const* argv);

}  // namespace velkaro
