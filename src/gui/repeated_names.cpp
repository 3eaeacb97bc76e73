#include "gui/repeated_names.h"

#include <QSet>
#include <QStringView>

namespace velkaro {
namespace {

bool IsBlankOrBreak(QChar c) {
  return c == u' ' || c == u'\r' || c == u'\n' || c == u'\t';
}

// Whether text[from, to) — blanks and breaks only — separates two entries.
bool IsSeparator(QStringView run) {
  return run.contains(u'\n') || run.contains(u'\r') || run.count(u' ') >= 2;
}

// The end of the separator that starts at `at`, or `at` when none starts there.
qsizetype SeparatorEnd(const QString& text, qsizetype at) {
  qsizetype end = at;
  while (end < text.size() && IsBlankOrBreak(text[end])) ++end;
  return IsSeparator(QStringView(text).mid(at, end - at)) ? end : at;
}

QStringView ComparedPart(QStringView entry) {
  return entry.startsWith(u'@') ? entry.mid(1) : entry;
}

}  // namespace

QString WithoutRepeatedNames(const QString& text) {
  QString kept;
  kept.reserve(text.size());
  QSet<QStringView> seen;
  qsizetype at = SeparatorEnd(text, 0);
  kept += QStringView(text).left(at);  // separators before the first entry
  while (at < text.size()) {
    qsizetype entryEnd = at;
    while (entryEnd < text.size() && SeparatorEnd(text, entryEnd) == entryEnd) ++entryEnd;
    const qsizetype next = SeparatorEnd(text, entryEnd);
    const QStringView entry = QStringView(text).mid(at, entryEnd - at);
    const QStringView name = ComparedPart(entry);
    if (!seen.contains(name)) {
      seen.insert(name);
      kept += QStringView(text).mid(at, next - at);
    }
    at = next;
  }
  return kept;
}

}  // namespace velkaro
