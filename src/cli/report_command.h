// velkaro report --db DB --forum NAME [--output FILE]: writes the forum's
// history as one self-contained HTML page (history/report_page.h) to FILE,
// or to standard output. Its options are read with the other subcommands'
// (subcommands.h); this is what it does once they are.
#pragma once

#include <QString>
#include <optional>

namespace velkaro {

class CrawlStore;

// The subcommand's name, as the first argument.
inline constexpr char kReportCommand[] = "report";

// Writes the report of `forum` from `store` to `file` (standard output when
// none); the exit code: 2 with one sentence on standard error when the forum
// has no complete crawl, 1 when the page could not be written whole.
int WriteForumReport(CrawlStore& store, const QString& forum, const std::optional<QString>& file);

}  // namespace velkaro
