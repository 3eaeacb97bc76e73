/*
 * Builds the forum's report in memory and only then opens the output, so a forum that cannot be
 * reported leaves the output file untouched.
 */
#include "cli/report_command.h"

#include <cstdio>

#include "cli/subcommand_store.h"
#include "cli/name_output.h"
#include "history/forum_report.h"
#include "store/crawl_store.h"

namespace velkaro {

int WriteForumReport(CrawlStore& store, const QString& forum, const std::optional<QString>& file) {
  QString error;
  const std::optional<QByteArray> page = ForumReport(store, forum, error);
  if (!page) return Refuse(error);
  NameOutput output(FileEncoding::kUtf8);
  if (!output.Open(file, false, error)) return Refuse(error);
  output.WriteBytes(*page);
  // The output is already open by now, so part of the page may have been written.
  if (!output.Finish(error)) {
    std::fprintf(stderr, "velkaro: %s\n", qPrintable(error));
    return kSubcommandIncomplete;
  }
  return kSubcommandDone;
}

}  // namespace velkaro
