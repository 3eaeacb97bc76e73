#include "cli/report_command.h"

#include <cstdio>

#include "cli/command_line.h"
#include "cli/name_output.h"
#include "history/forum_history.h"
#include "history/report_page.h"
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
  const std::optional<ForumHistory> history = ReadForumHistory(store, forum, error);
  if (!history) return Fail(error);
  NameOutput output(FileEncoding::kUtf8);
  if (!output.Open(file, false, error)) return Fail(error);
  output.WriteBytes(QByteArray::fromStdString(ReportPage(*history)));
  if (!output.Finish(error)) {
    std::fprintf(stderr, "velkaro: %s\n", qPrintable(error));
    return kExitSomePageFailed;
  }
  return kExitAllPagesFetched;
}

}  // namespace velkaro
