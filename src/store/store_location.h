// Where crawls are recorded: a SQLite database file, or a PostgreSQL
// database named by a postgresql://USER[:PASSWORD]@HOST[:PORT]/DBNAME
// address. The password, when the address holds one, is kept for the
// connection only: every text made for people leaves it out.
#pragma once

#include <QString>
#include <optional>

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

  // The location as a person may read it: the file, or the address
  // without its password.
  [[nodiscard]] QString Shown() const;
};

// The location `text` names: an address starting postgresql:// or
// postgres://, else a SQLite file. Nothing, with one sentence in `error`,
// for an address that names no database.
[[nodiscard]] std::optional<StoreLocation> StoreLocationOf(const QString& text, QString& error);

}  // namespace velkaro
