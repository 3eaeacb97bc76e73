#include "cli/report_command.h"

#include <cstdio>

#include "cli/command_line.h"
#include "cli/name_output.h"
#include "history/forum_report.h"
#include "store/crawl_store.h"

namespace velkaro {
namespace {

int Fail(const QString& sentence) {
  std::fprintf(stderr, "velkaro: %s\n", qPrintable(sentence));
  return kExitBadArguments;
}

}  // namespace

int WriteForumReport(CrawlStore& store, const QString& forum, const std::optional<QString>& file) {
  QString error;
  const std::optional<QByteArray> page = ForumReport(store, forum, error);
  if (!page) return Fail(error);
  NameOutput output(FileEncoding::kUtf8);
  if (!output.Open(file, false, error)) return Fail(error);
  output.WriteBytes(*page);
  if (!output.Finish(error)) {
    std::fprintf(stderr, "velkaro: %s\n", qPrintable(error));
    return kExitSomePageFailed;
  }
  return kExitAllPagesFetched;
}

}  // namespace velkaro
