// Where crawls are recorded: a SQLite database file, or a PostgreSQL
// database named by a postgresql://USER[:PASSWORD]@HOST[:PORT]/DBNAME
// address, optionally followed by libpq's connection parameters
// (?sslmode=require&connect_timeout=5&...). The password, when the address
// holds one, is kept for the connection only: every text made for people
// leaves it out, and the parameters too.
#pragma once

#include <QString>
#include <optional>
#include <utility>
#include <vector>

namespace velkaro {

enum class StoreEngine { kSqlite, kPostgresql };

struct StoreLocation {
  StoreEngine engine = StoreEngine::kSqlite;
  QString path;  // SQLite: the database file
  // PostgreSQL: the parts of the address, percent-decoded. An empty password
  // leaves it to libpq (PGPASSWORD, ~/.pgpass); a port of 0 to its default.
  QString user;
  QString password;
  QString host;
  int port = 0;
  QString databaseName;
  // libpq's connection parameters given after '?', in order, decoded;
  // each a keyword libpq knows.
  std::vector<std::pair<QString, QString>> parameters;

  // The location as a person may read it: the file, or the address
  // without its password.
  [[nodiscard]] QString Shown() const;
};

// The location `text` names: an address starting postgresql:// or
// postgres://, else a SQLite file. Nothing, with one sentence in `error`,
// for an address that names no database or gives a connection parameter
// libpq does not know (or one the address itself gives: host, port,
// dbname, user, password).
[[nodiscard]] std::optional<StoreLocation> StoreLocationOf(const QString& text, QString& error);

// `parameters` in libpq's keyword = 'value' form, as Qt's driver takes them
// (separated by ';'); every value quoted, so no value can add a keyword.
// Nothing, with the sentence, for a value holding ';', which the driver
// would split.
[[nodiscard]] std::optional<QString> ConnectOptionsOf(
    const std::vector<std::pair<QString, QString>>& parameters, QString& error);

}  // namespace velkaro
