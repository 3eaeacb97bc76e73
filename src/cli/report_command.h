// velkaro report --db DB --forum NAME [--output FILE]: writes the forum's
// history as one self-contained HTML page (history/report_page.h) to FILE,
// or to standard output. A forum without a complete crawl is one sentence
// on standard error, exit code 2.
#pragma once

#include <QStringList>

namespace velkaro {

// The subcommand's name, as the first argument.
inline constexpr char kReportCommand[] = "report";

// Runs `velkaro report` with `arguments` (the program's name first, the
// subcommand's second); returns the exit code.
int RunReport(const QStringList& arguments);

}  // namespace velkaro
