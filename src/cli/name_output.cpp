/*
 * Sends bytes to a file, to standard output or nowhere, and words the writer's reasons as
 * sentences. After Open and the writes, a run ends with Finish, which commits, or with
 * LeaveUnchanged, which abandons; a Finish after LeaveUnchanged does nothing and succeeds. An
 * empty file_ stands for standard output, so Open sets it before any step that may need a
 * Sentence.
 */
#include "cli/name_output.h"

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
  // Looked up before the writer opens the file, because LeaveUnchanged words its note by whether
  // the name existed before the run.
  existed_ = file_ && QFileInfo(*file_).exists();
  const WriteMode mode = append ? WriteMode::kAppend : WriteMode::kReplace;
  const QString reason = file_ ? writer_.Open(*file_, mode) : writer_.OpenStandardOutput();
  if (reason.isEmpty()) return true;
  writer_.Abandon();
  error = Sentence(reason);
  return false;
}

bool NameOutput::Write(const Text& names) {
  // Names arrive as GBK, so only UTF-8 output needs a conversion.
  const QByteArray bytes = encoding_ == FileEncoding::kUtf8
                               ? GbkToQString(names).toUtf8()
                               : QByteArray(names.data(), static_cast<qsizetype>(names.size()));
  return WriteBytes(bytes);
}

bool NameOutput::WriteBytes(const QByteArray& bytes) {
  return nowhere_ || writer_.Write(bytes);
}

bool NameOutput::Finish(QString& error) {
  if (leftUnchanged_ || nowhere_) return true;
  const QString reason = writer_.Commit();
  if (reason.isEmpty()) return true;
  error = Sentence(reason);
  return false;
}

QString NameOutput::LeaveUnchanged() {
  if (nowhere_) return {};
  writer_.Abandon();
  leftUnchanged_ = true;
  if (!file_) return {};
  return existed_ ? QStringLiteral("%1 left unchanged").arg(*file_)
                  : QStringLiteral("%1 not written").arg(*file_);
}

QString NameOutput::Sentence(const QString& reason) const {
  if (!file_) return QStringLiteral("Cannot write to standard output: %1.").arg(reason);
  // Both values go into one arg call: with two calls in a row, a file name holding "%2" would have
  // the reason put into it.
  return QStringLiteral("Cannot write to '%1': %2.").arg(*file_, reason);
}

}  // namespace velkaro
