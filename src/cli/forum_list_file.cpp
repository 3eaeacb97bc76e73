/*
 * Reads a list of forum names and makes a file name out of a forum name. ReadForumList takes the
 * file in one bounded read and puts each line through LineProblem; the first bad line ends it with
 * a sentence in `error` and no partial list. ForumFileName stands apart and cannot fail.
 */
#include "cli/forum_list_file.h"

#include <QFile>
#include <QSet>
#include <QStringDecoder>

#include "text/qstring_gbk.h"

namespace velkaro {
namespace {

// The most a list may hold: far more than any team follows.
constexpr qint64 kLargestListBytes = 16 * 1024 * 1024;

bool HoldsControlCharacter(const QString& name) {
  for (const QChar c : name)
    if (c.category() == QChar::Other_Control) return true;
  return false;
}

// The sentence for line `number` of `path` when it cannot name a forum;
// empty when `name` can.
QString LineProblem(const QString& path, int number, const QByteArray& bytes, const QString& name) {
  const QString line = QStringLiteral("Line %1 of %2").arg(number).arg(path);
  // QString::fromUtf8 replaces bad bytes silently, so the raw line is decoded again for its error
  // flag. Decoding is lazy: without the conversion to QString, hasError would have nothing to
  // report.
  QStringDecoder utf8(QStringDecoder::Utf8);
  (void)utf8.decode(bytes).operator QString();
  if (utf8.hasError())
    return line + QStringLiteral(" is not UTF-8 (a list saved in GBK?): save the list as UTF-8.");
  if (HoldsControlCharacter(name)) return line + QStringLiteral(" holds a control character.");
  if (GbkToQString(QStringToGbk(name)) != name)
    return line +
           QStringLiteral(": the forum name '%1' holds characters that GBK cannot hold.").arg(name);
  return {};
}

QString Extension(OutputFormat format) {
  switch (format) {
    case OutputFormat::kCsv:
      return QStringLiteral(".csv");
    case OutputFormat::kJson:
      return QStringLiteral(".json");
    case OutputFormat::kText:
    case OutputFormat::kLines:
      break;
  }
  return QStringLiteral(".txt");
}

}  // namespace

std::optional<QStringList> ReadForumList(const QString& path, QString& error) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    error =
        QStringLiteral("Cannot read the list of forums '%1': %2.").arg(path, file.errorString());
    return std::nullopt;
  }
  // One byte beyond the limit is enough to tell: exactly 16777216 bytes pass, 16777217 are
  // refused, and the rest is never loaded.
  const QByteArray bytes = file.read(kLargestListBytes + 1);
  if (bytes.size() > kLargestListBytes) {
    error = QStringLiteral("The list of forums '%1' is larger than 16 MiB.").arg(path);
    return std::nullopt;
  }
  QStringList forums;
  QSet<QString> listed;
  const QList<QByteArray> lines = bytes.split('\n');
  for (int i = 0; i < lines.size(); ++i) {
    const QString name = QString::fromUtf8(lines[i]).trimmed();
    // Checked before comments are skipped, so a bad line starting with # also refuses the list.
    if (const QString problem = LineProblem(path, i + 1, lines[i], name); !problem.isEmpty()) {
      error = problem;
      return std::nullopt;
    }
    if (name.isEmpty() || name.startsWith(QLatin1Char('#')) || listed.contains(name)) continue;
    listed.insert(name);
    forums << name;
  }
  if (forums.isEmpty()) {
    error = QStringLiteral("The list of forums '%1' names no forum.").arg(path);
    return std::nullopt;
  }
  return forums;
}

QString ForumFileName(const QString& forum, OutputFormat format) {
  QString name;
  for (qsizetype i = 0; i < forum.size(); ++i) {
    const QChar c = forum[i];
    // Escaping the percent sign keeps names apart: "a/b" becomes "a%2Fb", while "a%2Fb" becomes
    // "a%252Fb".
    if (c == u'%')
      name += QStringLiteral("%25");
    else if (c == u'/')
      name += QStringLiteral("%2F");
    else if (c == u'.' && i == 0)
      name += QStringLiteral("%2E");
    else
      name += c;
  }
  return name + Extension(format);
}

}  // namespace velkaro
