#include "store/store_schema.h"

#include <QSqlField>
#include <QSqlRecord>

namespace velkaro {
namespace {

enum class ValueKind { kNumber, kText, kBytes };

struct ColumnNeeded {
  const char* table;
  const char* column;
  ValueKind kind;
};

constexpr ColumnNeeded kColumnsNeeded[] = {
    {"velkaro_meta", "key", ValueKind::kText},
    {"velkaro_meta", "value", ValueKind::kText},
    {"crawls", "id", ValueKind::kNumber},
    {"crawls", "forum", ValueKind::kText},
    {"crawls", "started", ValueKind::kText},
    {"crawls", "ended", ValueKind::kText},
    {"crawls", "first_page", ValueKind::kNumber},
    {"crawls", "last_page_asked", ValueKind::kNumber},
    {"crawls", "page_count", ValueKind::kNumber},
    {"crawls", "status", ValueKind::kText},
    {"crawls", "last_page", ValueKind::kNumber},
    {"crawls", "names", ValueKind::kNumber},
    {"crawls", "owner_host", ValueKind::kText},
    {"crawls", "owner_pid", ValueKind::kNumber},
    {"crawls", "owner_start", ValueKind::kText},
    {"crawls", "heartbeat", ValueKind::kNumber},
    {"crawls", "append_path", ValueKind::kText},
    {"crawls", "append_device", ValueKind::kNumber},
    {"crawls", "append_inode", ValueKind::kNumber},
    {"crawls", "append_base", ValueKind::kNumber},
    {"members", "crawl", ValueKind::kNumber},
    {"members", "page", ValueKind::kNumber},
    {"members", "position", ValueKind::kNumber},
    {"members", "rank", ValueKind::kNumber},
    {"members", "name", ValueKind::kText},
    {"members", "raw_name", ValueKind::kBytes},
    {"members", "user_name", ValueKind::kText},
    {"members", "level", ValueKind::kNumber},
    {"members", "experience", ValueKind::kNumber},
    {"members", "vip", ValueKind::kNumber},
};

// The kind of value a column of `type` holds, as the driver reports the
// declared type (SQLite: INTEGER, TEXT, BLOB; PostgreSQL: bigint, integer,
// text, bytea).
std::optional<ValueKind> KindOf(QMetaType type) {
  switch (type.id()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
      return ValueKind::kNumber;
    case QMetaType::QString:
      return ValueKind::kText;
    case QMetaType::QByteArray:
      return ValueKind::kBytes;
    default:
      return std::nullopt;
  }
}

const char* KindName(ValueKind kind) {
  switch (kind) {
    case ValueKind::kNumber:
      return "whole numbers";
    case ValueKind::kText:
      return "text";
    case ValueKind::kBytes:
      return "bytes";
  }
  return "";
}

}  // namespace

QString SchemaProblem(const QSqlDatabase& db) {
  const QStringList tables = db.tables();
  for (const ColumnNeeded& needed : kColumnsNeeded) {
    const QString table = QString::fromLatin1(needed.table);
    if (!tables.contains(table)) return QStringLiteral("table %1 is missing").arg(table);
    const QSqlField field = db.record(table).field(QString::fromLatin1(needed.column));
    if (!field.isValid())
      return QStringLiteral("column %1.%2 is missing").arg(table, QLatin1String(needed.column));
    if (KindOf(field.metaType()) != needed.kind)
      return QStringLiteral("column %1.%2 does not hold %3")
          .arg(table, QLatin1String(needed.column), QLatin1String(KindName(needed.kind)));
  }
  return {};
}

}  // namespace velkaro
