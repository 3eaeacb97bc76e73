#include "cli/name_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <QFile>

#include "text/qstring_gbk.h"

namespace velkaro {

bool NameOutput::Open(const std::optional<QString>& file, bool append, QString& error) {
  if (!file) return true;
  file_ = std::make_unique<QSaveFile>(*file);
  if (!file_->open(QIODevice::WriteOnly)) {
    error = QStringLiteral("Cannot write to '%1': %2.").arg(*file, file_->errorString());
    file_.reset();
    return false;
  }
  if (append && !CopyPresentContents(*file, error)) {
    file_.reset();  // the temporary file goes; the file stays as it was
    return false;
  }
  return true;
}

bool NameOutput::CopyPresentContents(const QString& path, QString& error) {
  QFile present(path);
  if (!present.exists()) return true;
  if (!present.open(QIODevice::ReadOnly)) {
    error = QStringLiteral("Cannot read '%1' to add to it: %2.").arg(path, present.errorString());
    return false;
  }
  constexpr qint64 kChunkBytes = 1 << 20;
  while (!present.atEnd()) {
    const QByteArray chunk = present.read(kChunkBytes);
    if (chunk.isEmpty() && present.error() != QFileDevice::NoError) {
      error = QStringLiteral("Cannot read '%1' to add to it: %2.").arg(path, present.errorString());
      return false;
    }
    if (file_->write(chunk) != chunk.size()) {
      error = QStringLiteral("Cannot write to '%1': %2.").arg(path, file_->errorString());
      return false;
    }
  }
  return true;
}

bool NameOutput::Write(const Text& names) {
  const QByteArray bytes = encoding_ == FileEncoding::kUtf8
                               ? GbkToQString(names).toUtf8()
                               : QByteArray(names.data(), static_cast<qsizetype>(names.size()));
  return WriteBytes(bytes);
}

bool NameOutput::WriteBytes(const QByteArray& bytes) {
  if (file_) {
    failed_ = failed_ || file_->write(bytes) != bytes.size();
  } else {
    failed_ = failed_ ||
              std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout) !=
                  static_cast<std::size_t>(bytes.size()) ||
              std::fflush(stdout) != 0;
  }
  return !failed_;
}

bool NameOutput::Finish(QString& error) {
  if (!file_) {
    if (std::fflush(stdout) != 0) failed_ = true;
    if (failed_)
      error = QStringLiteral("Cannot write to standard output: %1.").arg(std::strerror(errno));
    return !failed_;
  }
  const QString name = file_->fileName();
  if (failed_ || !file_->commit()) {
    error = QStringLiteral("Cannot write to '%1': %2.").arg(name, file_->errorString());
    file_.reset();
    return false;
  }
  file_.reset();
  return true;
}

}  // namespace velkaro
