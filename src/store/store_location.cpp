#include "store/store_location.h"

#include <QUrl>

namespace velkaro {
namespace {

constexpr int kMostPort = 65535;

bool IsPostgresqlAddress(const QString& text) {
  return text.startsWith(QStringLiteral("postgresql://"), Qt::CaseInsensitive) ||
         text.startsWith(QStringLiteral("postgres://"), Qt::CaseInsensitive);
}

}  // namespace

QString StoreLocation::Shown() const {
  if (engine == StoreEngine::kSqlite) return path;
  QString shown = QStringLiteral("postgresql://");
  if (!user.isEmpty()) shown += user + u'@';
  shown += host;
  if (port != 0) shown += u':' + QString::number(port);
  return shown + u'/' + databaseName;
}

std::optional<StoreLocation> StoreLocationOf(const QString& text, QString& error) {
  StoreLocation location;
  if (!IsPostgresqlAddress(text)) {
    if (text.isEmpty()) {
      error = QStringLiteral("The database is empty: give --db FILE or --db postgresql://...");
      return std::nullopt;
    }
    location.path = text;
    return location;
  }
  // The address is never repeated in a sentence: it may hold a password.
  const QUrl url(text, QUrl::StrictMode);
  const QString databaseName = url.path(QUrl::FullyDecoded).mid(1);
  if (!url.isValid() || databaseName.isEmpty() || databaseName.contains(u'/') ||
      url.port() > kMostPort) {
    error = QStringLiteral(
        "The PostgreSQL address must be postgresql://USER[:PASSWORD]@HOST[:PORT]/DBNAME.");
    return std::nullopt;
  }
  location.engine = StoreEngine::kPostgresql;
  location.user = url.userName(QUrl::FullyDecoded);
  location.password = url.password(QUrl::FullyDecoded);
  location.host = url.host(QUrl::FullyDecoded);
  location.port = url.port() > 0 ? url.port() : 0;
  location.databaseName = databaseName;
  return location;
}

}  // namespace velkaro
