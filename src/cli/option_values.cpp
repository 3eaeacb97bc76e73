/*
 * Reads option values strictly: text that does not fit gives nothing, not a default.
 */
#include "cli/option_values.h"

#include <QRegularExpression>

namespace velkaro {

std::optional<std::int64_t> WholeNumberIn(const QString& text, std::int64_t least,
                                          std::int64_t most) {
  static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
  // Refuses what toLongLong would accept by itself, such as "+5" or "-5".
  if (!digits.match(text).hasMatch()) return std::nullopt;
  bool fits = false;
  const qlonglong value = text.toLongLong(&fits);
  // 9223372036854775808 is all digits but one too large for 64 bits, so `fits` is false.
  if (!fits || value < least || value > most) return std::nullopt;
  return value;
}

std::optional<FileEncoding> EncodingNamed(const QString& name) {
  const QString lower = name.toLower();
  if (lower == QStringLiteral("utf-8") || lower == QStringLiteral("utf8"))
    return FileEncoding::kUtf8;
  if (lower == QStringLiteral("gbk")) return FileEncoding::kGbk;
  return std::nullopt;
}

}  // namespace velkaro
