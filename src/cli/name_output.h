// Where the command line writes the names: standard output, or a file
// written under a temporary name in the same folder and renamed into place
// at the end, so the final name never holds a half-written file.
#pragma once

#include <QSaveFile>
#include <QString>
#include <memory>
#include <optional>

#include "cli/command_line_options.h"
#include "text/text.h"

namespace velkaro {

class NameOutput {
 public:
  explicit NameOutput(FileEncoding encoding) : encoding_(encoding) {}

  // Opens `file` (its temporary companion), or standard output when no file
  // is given; with `append`, the file's present contents come first. False,
  // with the reason in `error`, when it cannot be read or written.
  [[nodiscard]] bool Open(const std::optional<QString>& file, bool append, QString& error);
  // Writes GBK `names` in the chosen encoding; false once a write failed.
  bool Write(const Text& names);
  // Writes `bytes` as they are; false once a write failed.
  bool WriteBytes(const QByteArray& bytes);
  // Puts the file in place under its final name (standard output: flushes
  // it); false, with the reason in `error`, when anything was not written.
  [[nodiscard]] bool Finish(QString& error);

 private:
  // Writes what `path` holds now to the temporary file.
  bool CopyPresentContents(const QString& path, QString& error);

  FileEncoding encoding_;
  std::unique_ptr<QSaveFile> file_;
  bool failed_ = false;
};

}  // namespace velkaro
