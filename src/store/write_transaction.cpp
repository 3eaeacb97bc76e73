#include "store/write_transaction.h"

#include <QSqlQuery>

#include "store/store_failure.h"

namespace velkaro {

WriteTransaction::WriteTransaction(QSqlDatabase& db, const StoreLocation& location)
    : db_(db), location_(location) {
  QSqlQuery begin(db_);
  const QString statement = location_.engine == StoreEngine::kSqlite
                                ? QStringLiteral("BEGIN IMMEDIATE")
                                : QStringLiteral("BEGIN");
  open_ = begin.exec(statement);
  if (!open_)
    failure_ = StoreFailure(location_, QStringLiteral("cannot be written"), begin.lastError());
}

WriteTransaction::~WriteTransaction() {
  if (!open_) return;
  QSqlQuery rollback(db_);
  rollback.exec(QStringLiteral("ROLLBACK"));
}

bool WriteTransaction::Begun(QString& error) const {
  if (!open_) error = failure_;
  return open_;
}

bool WriteTransaction::Commit(QString& error) {
  if (!open_) {
    error = failure_;
    return false;
  }
  QSqlQuery commit(db_);
  if (commit.exec(QStringLiteral("COMMIT"))) {
    open_ = false;
    return true;
  }
  error = StoreFailure(location_, QStringLiteral("cannot be written"), commit.lastError());
  return false;  // still open: rolled back as the guard goes
}

}  // namespace velkaro
