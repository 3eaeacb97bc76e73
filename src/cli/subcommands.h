// The subcommands that look after the crawl store, named by the first argument:
//   velkaro crawls --db DB [--forum NAME] [--format text|json]
//   velkaro export --db DB --forum NAME [--crawl ID] [--format ...] [--output FILE] ...
//   velkaro diff --db DB --forum NAME [--from ID] [--to ID] [--format ...] [--output FILE] [--all]
//   velkaro report --db DB --forum NAME [--output FILE]
//   velkaro prune --db DB [--forum NAME] (--keep N | --older-than DURATION) [--vacuum]
// Their options are defined once (subcommand_options.h). Each says a
// failure in one sentence on standard error.
#pragma once

#include <QStringList>

namespace velkaro {

// How a subcommand ends: its exit code.
enum SubcommandExit {
  kSubcommandDone = 0,
  // Its output could not be written whole, or a prune removed only part
  // of what it was asked to.
  kSubcommandIncomplete = 1,
  // Bad arguments, a database that cannot be opened or read, or a crawl
  // that is not recorded: nothing was done.
  kSubcommandRefused = 2,
};

// Whether `arguments` (the program's name first) name a subcommand.
[[nodiscard]] bool IsSubcommand(const QStringList& arguments);

// Runs the subcommand `arguments` name; returns its SubcommandExit.
int RunSubcommand(const QStringList& arguments);

}  // namespace velkaro
