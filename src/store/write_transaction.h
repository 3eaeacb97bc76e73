// A write transaction that cannot be left open: it begins with the
// engine's write lock (SQLite: BEGIN IMMEDIATE, so two writers never
// deadlock on an upgrade) and is rolled back when it leaves scope without
// a commit, whatever path left it.
#pragma once

#include <QSqlDatabase>
#include <QString>

#include "store/store_location.h"

namespace velkaro {

class WriteTransaction {
 public:
  // Begins one on `db`; Begun() says whether it did, Failure() why not.
  WriteTransaction(QSqlDatabase& db, const StoreLocation& location);
  ~WriteTransaction();
  WriteTransaction(const WriteTransaction&) = delete;
  WriteTransaction& operator=(const WriteTransaction&) = delete;

  // Whether the transaction began; the sentence in `error` when not.
  [[nodiscard]] bool Begun(QString& error) const;
  // Commits; false, with the sentence, when the commit fails (the
  // transaction is rolled back then).
  [[nodiscard]] bool Commit(QString& error);

 private:
  QSqlDatabase& db_;
  const StoreLocation& location_;
  QString failure_;
  bool open_ = false;
};

}  // namespace velkaro
