#include "cli/name_output.h"

#include <QFile>
#include <QFileInfo>

#include "cli/standard_streams.h"
#include "text/qstring_gbk.h"

namespace velkaro {

bool NameOutput::Open(const std::optional<QString>& file, bool append, QString& error) {
  const bool toStandardOutput = !file || *file == QString::fromUtf16(kStandardOutputName);
  file_ = toStandardOutput ? std::nullopt : file;
  if (file_ && file_->isEmpty()) {
    error = QStringLiteral(
        "The output file name is empty: give --output FILE, or --output - "
        "for standard output.");
    return false;
  }
  if (toStandardOutput && StandardOutputWasClosed()) {
    error = Sentence(QStringLiteral("it is closed"));
    return false;
  }
  existed_ = file_ && QFileInfo(*file_).exists();
  QString reason = file_ ? writer_.Open(*file_) : writer_.OpenStandardOutput();
  if (reason.isEmpty() && append && file_) reason = CopyPresentContents(*file_);
  if (reason.isEmpty()) return true;
  writer_.Abandon();
  error = Sentence(reason);
  return false;
}

QString NameOutput::CopyPresentContents(const QString& path) {
  QFile present(path);
  if (!QFileInfo(path).isFile()) return {};  // nothing held: a new name, a FIFO, a device
  if (!present.open(QIODevice::ReadOnly)) return present.errorString();
  constexpr qint64 kChunkBytes = 1 << 20;
  while (!present.atEnd()) {
    const QByteArray chunk = present.read(kChunkBytes);
    if (chunk.isEmpty() && present.error() != QFileDevice::NoError) return present.errorString();
    if (!writer_.Write(chunk)) return QStringLiteral("its present contents could not be copied");
  }
  return {};
}

bool NameOutput::Write(const Text& names) {
  const QByteArray bytes = encoding_ == FileEncoding::kUtf8
                               ? GbkToQString(names).toUtf8()
                               : QByteArray(names.data(), static_cast<qsizetype>(names.size()));
  return WriteBytes(bytes);
}

bool NameOutput::WriteBytes(const QByteArray& bytes) {
  return writer_.Write(bytes);
}

bool NameOutput::Finish(QString& error) {
  if (leftUnchanged_) return true;
  const QString reason = writer_.Commit();
  if (reason.isEmpty()) return true;
  error = Sentence(reason);
  return false;
}

QString NameOutput::LeaveUnchanged() {
  writer_.Abandon();
  leftUnchanged_ = true;
  if (!file_) return {};
  return existed_ ? QStringLiteral("%1 left unchanged").arg(*file_)
                  : QStringLiteral("%1 not written").arg(*file_);
}

QString NameOutput::Sentence(const QString& reason) const {
  if (!file_) return QStringLiteral("Cannot write to standard output: %1.").arg(reason);
  return QStringLiteral("Cannot write to '%1': %2.").arg(*file_, reason);
}

}  // namespace velkaro
