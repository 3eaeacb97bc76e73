/*
 * Chains ReadForumHistory and ReportPage; when the history cannot be read, no page is built and
 * `error` keeps that step's sentence.
 */
#include "history/forum_report.h"

#include "history/forum_history.h"
#include "history/report_page.h"

namespace velkaro {

std::optional<QByteArray> ForumReport(CrawlStore& store, const QString& forum, QString& error) {
  const std::optional<ForumHistory> history = ReadForumHistory(store, forum, error);
  if (!history) return std::nullopt;
  return QByteArray::fromStdString(ReportPage(*history));
}

}  // namespace velkaro
