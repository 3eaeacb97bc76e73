// The subcommands that read the crawl store, named by the first argument:
//   velkaro crawls --db DB [--forum NAME] [--format text|json]
//   velkaro export --db DB --forum NAME [--crawl ID] [--format ...] [--output FILE] ...
//   velkaro diff --db DB --forum NAME [--from ID] [--to ID] [--format ...] [--output FILE] [--all]
//   velkaro report --db DB --forum NAME [--output FILE]
// Each says a failure in one sentence on standard error, with exit code 2.
#pragma once

#include <QStringList>

namespace velkaro {

// Whether `arguments` (the program's name first) name a subcommand.
[[nodiscard]] bool IsSubcommand(const QStringList& arguments);

// Runs the subcommand `arguments` name; returns the exit code.
int RunSubcommand(const QStringList& arguments);

}  // namespace velkaro
