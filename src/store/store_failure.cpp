#include "store/store_failure.h"

#include <QStringList>

namespace velkaro {
namespace {

// Lines libpq adds around the error itself.
constexpr const char* kAsideWords[] = {
    "WARNING:", "NOTICE:", "DETAIL:", "HINT:", "LINE ", "CONTEXT:"};
// Severity words libpq puts before the error itself.
constexpr const char* kSeverityWords[] = {"ERROR:", "FATAL:", "PANIC:"};

bool IsAside(const QString& line) {
  for (const char* word : kAsideWords)
    if (line.startsWith(QLatin1String(word))) return true;
  return false;
}

QString WithoutSeverity(QString line) {
  for (const char* word : kSeverityWords)
    if (line.startsWith(QLatin1String(word))) return line.mid(qstrlen(word)).trimmed();
  return line;
}

}  // namespace

QString DriverReason(const QSqlError& error) {
  const QString text =
      error.databaseText().trimmed().isEmpty() ? error.text() : error.databaseText();
  for (const QString& raw : text.split(u'\n')) {
    const QString line = raw.trimmed();
    if (line.isEmpty() || IsAside(line)) continue;
    QString reason = WithoutSeverity(line);
    while (reason.endsWith(u'.')) reason.chop(1);
    return reason;
  }
  return QStringLiteral("no reason given");
}

QString StoreFailure(const StoreLocation& location, const QString& what, const QString& reason) {
  return QStringLiteral("The database %1 %2: %3.").arg(location.Shown(), what, reason);
}

QString StoreFailure(const StoreLocation& location, const QString& what, const QSqlError& error) {
  return StoreFailure(location, what, DriverReason(error));
}

}  // namespace velkaro
