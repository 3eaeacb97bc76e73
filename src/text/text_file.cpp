/*
 * Normalizes line breaks, encodes the text and writes it through QSaveFile, whose commit puts the
 * new file in place. Errors travel back as Qt's message, so an empty string means success.
 */
#include "text/text_file.h"

#include <QSaveFile>

#include "text/qstring_gbk.h"

namespace velkaro {
namespace {

// Lone "\n" (pasted text may hold them) as "\r\n"; "\r\n" stays as it is.
QString WithCrLf(const QString& text) {
  QString out;
  out.reserve(text.size() + text.size() / 16);
  for (qsizetype i = 0; i < text.size(); ++i) {
    // Looks back in the input, not in out: "a\nb\r\nc" becomes "a\r\nb\r\nc".
    if (text[i] == u'\n' && (i == 0 || text[i - 1] != u'\r')) out += u'\r';
    out += text[i];
  }
  return out;
}

QByteArray Encoded(const QString& text, FileEncoding encoding) {
  if (encoding == FileEncoding::kUtf8) return text.toUtf8();
  const Text gbk = QStringToGbk(text);
  return QByteArray(gbk.data(), static_cast<qsizetype>(gbk.size()));
}

}  // namespace

QString SaveTextFile(const QString& path, const QString& text, FileEncoding encoding) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return file.errorString();
  const QByteArray bytes = Encoded(WithCrLf(text), encoding);
  // A short write counts as a failure too. The reason is read before cancelWriting, so it is the
  // write's own.
  if (file.write(bytes) != bytes.size()) {
    const QString reason = file.errorString();
    file.cancelWriting();
    return reason;
  }
  if (!file.commit()) return file.errorString();
  return QString();
}

QString DefaultSaveName(const QString& forumName, const QDateTime& when) {
  QString name = forumName;
  // A "/" left in the name would be read as a directory separator.
  name.replace(u'/', u'_').replace(QChar(0), u'_');
  return name + u'-' + when.toString(QStringLiteral("yyyyMMdd-HHmm")) + QStringLiteral(".txt");
}

}  // namespace velkaro
