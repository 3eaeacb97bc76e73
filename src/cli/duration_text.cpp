#include "cli/duration_text.h"

#include <QRegularExpression>

namespace velkaro {
namespace {

using std::chrono::milliseconds;

// The length of one unit of a duration; nothing for a letter that is none.
std::optional<milliseconds> UnitLength(QChar unit) {
  using namespace std::chrono;
  switch (unit.unicode()) {
    case u's':
      return duration_cast<milliseconds>(seconds(1));
    case u'm':
      return duration_cast<milliseconds>(minutes(1));
    case u'h':
      return duration_cast<milliseconds>(hours(1));
    case u'd':
      return duration_cast<milliseconds>(days(1));
    case u'w':
      return duration_cast<milliseconds>(weeks(1));
    default:
      return std::nullopt;
  }
}

}  // namespace

std::optional<milliseconds> ParseDuration(const QString& text) {
  // Nine digits at most: a billion weeks still fits in 64-bit milliseconds.
  static const QRegularExpression duration(QStringLiteral("^([0-9]{1,9})([a-z])$"));
  const QRegularExpressionMatch match = duration.match(text);
  if (!match.hasMatch()) return std::nullopt;
  const std::optional<milliseconds> unit = UnitLength(match.captured(2).front());
  if (!unit) return std::nullopt;
  return match.captured(1).toLongLong() * *unit;
}

QString DurationError(const QString& option, const QString& text) {
  return QStringLiteral("%1 takes a duration such as 12h, 7d or 1w, not '%2'.").arg(option, text);
}

}  // namespace velkaro
