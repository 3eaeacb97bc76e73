// The subcommands' options, each defined and described once here, and
// what one subcommand's arguments give once read. A subcommand names the
// options it takes (besides --db and --help) and its --format names;
// reading checks every value before the store is opened, and a failure is
// one sentence.
#pragma once

#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "files/text_file.h"

namespace velkaro {

enum class SubcommandOption {
  kForum,      // --forum NAME: required, or only narrows (SubcommandSyntax::needsForum)
  kCrawl,      // --crawl ID
  kFrom,       // --from ID
  kTo,         // --to ID
  kFormat,     // --format, one of SubcommandSyntax::formats
  kOutput,     // --output FILE
  kAt,         // --at
  kLineBreak,  // --line-break
  kEncoding,   // --encoding utf-8|gbk
  kAll,        // --all
  kKeep,       // --keep N
  kOlderThan,  // --older-than DURATION
  kVacuum,     // --vacuum
};

// What a subcommand takes.
struct SubcommandSyntax {
  QString name;         // "export"
  QString description;  // what it does, then its usage lines, each indented
  std::vector<SubcommandOption> options;
  QStringList formats;      // --format's names, the default first
  bool needsForum = false;  // --forum must be given
};

// A subcommand's arguments, read and checked.
struct SubcommandArguments {
  QString database;
  std::optional<QString> forum;
  QString format;  // one of the syntax's formats, in lower case; the first when not given
  bool formatGiven = false;
  std::optional<QString> output;
  FileEncoding encoding = FileEncoding::kUtf8;
  bool encodingGiven = false;
  bool atSign = false;
  bool lineBreak = false;
  bool all = false;
  std::optional<std::int64_t> crawl;
  std::optional<std::int64_t> from;
  std::optional<std::int64_t> to;
  std::optional<std::int64_t> keep;
  std::optional<std::chrono::milliseconds> olderThan;
  bool vacuum = false;
};

enum class SubcommandAction { kRun, kShowHelp, kReject };

struct ParsedSubcommand {
  SubcommandAction action = SubcommandAction::kReject;
  SubcommandArguments arguments;  // for kRun
  QString error;                  // for kReject: one sentence
  QString helpText;               // for kShowHelp: its usage names the program velkaro
};

// Reads `arguments` (the program's name, then the subcommand's) as
// `syntax` says. An unknown or repeated option, a stray argument, a
// missing --db or required --forum, or a value that is not one the option
// takes give kReject.
[[nodiscard]] ParsedSubcommand ParseSubcommand(const SubcommandSyntax& syntax,
                                               const QStringList& arguments);

}  // namespace velkaro
