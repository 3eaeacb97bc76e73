#include "store/store_location.h"

#include <libpq-fe.h>

#include <QStringList>
#include <QUrl>
#include <QUrlQuery>
#include <algorithm>

namespace velkaro {
namespace {

constexpr int kMostPort = 65535;
// How much of an unknown keyword a sentence repeats.
constexpr int kShownKeywordLength = 40;

bool IsPostgresqlAddress(const QString& text) {
  return text.startsWith(QStringLiteral("postgresql://"), Qt::CaseInsensitive) ||
         text.startsWith(QStringLiteral("postgres://"), Qt::CaseInsensitive);
}

// Parameters the address itself gives: repeating them after '?' could
// only contradict it.
constexpr const char* kAddressParts[] = {"host", "port", "dbname", "user", "password"};

// The separator Qt's PostgreSQL driver splits its connect options at.
constexpr char16_t kOptionSeparator = u';';

bool IsAddressPart(const QString& keyword) {
  for (const char* part : kAddressParts)
    if (keyword == QLatin1String(part)) return true;
  return false;
}

// `value` as a libpq conninfo value: quoted, with \ and ' escaped.
QString QuotedValue(QString value) {
  value.replace(u'\\', QStringLiteral("\\\\")).replace(u'\'', QStringLiteral("\\'"));
  return u'\'' + value + u'\'';
}

// Whether libpq knows `keyword` as a connection parameter.
bool IsLibpqKeyword(const QString& keyword) {
  char* message = nullptr;
  const QByteArray conninfo = (keyword + QStringLiteral("=''")).toUtf8();
  PQconninfoOption* options = PQconninfoParse(conninfo.constData(), &message);
  PQfreemem(message);
  if (options == nullptr) return false;
  PQconninfoFree(options);
  return true;
}

// The connection parameters after '?'; the sentence in `error` when one is
// not a libpq parameter or is the address's own.
std::optional<std::vector<std::pair<QString, QString>>> ParametersOf(const QUrl& url,
                                                                     QString& error) {
  std::vector<std::pair<QString, QString>> parameters;
  for (const auto& [keyword, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) {
    // A keyword is letters and underscores; anything else is no keyword.
    const bool word = !keyword.isEmpty() &&
                      std::all_of(keyword.begin(), keyword.end(),
                                  [](QChar c) { return (c >= u'a' && c <= u'z') || c == u'_'; });
    if (!word || !IsLibpqKeyword(keyword)) {
      error = QStringLiteral(
                  "The PostgreSQL address gives \"%1\", which is not one of libpq's "
                  "connection parameters (sslmode, sslrootcert, connect_timeout, "
                  "application_name, ...).")
                  .arg(keyword.left(kShownKeywordLength));
      return std::nullopt;
    }
    if (IsAddressPart(keyword)) {
      error = QStringLiteral(
                  "The PostgreSQL address gives %1 after '?'; give it in the address "
                  "itself: postgresql://USER[:PASSWORD]@HOST[:PORT]/DBNAME.")
                  .arg(keyword);
      return std::nullopt;
    }
    parameters.emplace_back(keyword, value);
  }
  if (!ConnectOptionsOf(parameters, error)) return std::nullopt;
  return parameters;
}

}  // namespace

std::optional<QString> ConnectOptionsOf(const std::vector<std::pair<QString, QString>>& parameters,
                                        QString& error) {
  QStringList options;
  for (const auto& [keyword, value] : parameters) {
    if (value.contains(kOptionSeparator)) {
      error = QStringLiteral(
                  "The PostgreSQL address's parameter %1 holds a ';', which Qt's "
                  "PostgreSQL driver cannot pass on.")
                  .arg(keyword);
      return std::nullopt;
    }
    options << keyword + u'=' + QuotedValue(value);
  }
  return options.join(kOptionSeparator);
}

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
  std::optional<std::vector<std::pair<QString, QString>>> parameters = ParametersOf(url, error);
  if (!parameters) return std::nullopt;
  location.parameters = std::move(*parameters);
  return location;
}

}  // namespace velkaro
