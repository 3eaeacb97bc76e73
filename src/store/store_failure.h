// How a store failure is worded: one sentence naming the database (never
// its password) and what failed, built on the first line the driver
// gives, without Qt's own tail ("Unable to fetch row.") or libpq's
// WARNING, NOTICE, DETAIL and HINT lines.
#pragma once

#include <QSqlError>
#include <QString>

#include "store/store_location.h"

namespace velkaro {

// The reason in what the driver says: its first line of substance, without
// the severity word libpq puts before it; Qt's text when the driver says
// nothing.
[[nodiscard]] QString DriverReason(const QSqlError& error);

// "The database crawls.db cannot be written: database or disk is full."
[[nodiscard]] QString StoreFailure(const StoreLocation& location, const QString& what,
                                   const QString& reason);
[[nodiscard]] QString StoreFailure(const StoreLocation& location, const QString& what,
                                   const QSqlError& error);

}  // namespace velkaro
