// What the store needs of a database's tables: every table and column it
// reads or writes, with the kind of value each holds. Opening checks a
// database against it before any request, so a damaged database (a table
// or column dropped, a column of another kind) is refused at once instead
// of failing part way through a crawl.
#pragma once

#include <QSqlDatabase>
#include <QString>

namespace velkaro {

// What is wrong with `db`'s tables, as the end of a sentence ("table
// members is missing", "column crawls.status holds no text"); empty when
// every table and column the store uses is there, of its kind.
[[nodiscard]] QString SchemaProblem(const QSqlDatabase& db);

}  // namespace velkaro
