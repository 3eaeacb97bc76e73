// Where the command line writes the names: standard output, or a file
// through the text file writer (files/text_file.h), which replaces a
// regular file whole at the end and writes a FIFO or a device where it is.
// This adapter encodes the names and words the failures as sentences.
#pragma once

#include <QString>
#include <optional>

#include "text/text.h"
#include "files/text_file.h"

namespace velkaro {

class NameOutput {
 public:
  // The name that stands for standard output: --output -
  static constexpr char16_t kStandardOutputName[] = u"-";

  explicit NameOutput(FileEncoding encoding) : encoding_(encoding) {}

  // Opens `file`, or standard output when no file or "-" is given; with
  // `append`, what a regular file holds when the run ends comes first.
  // False, with one sentence naming the file and the reason in `error`,
  // when it cannot be read or written. An existing file is not changed yet.
  [[nodiscard]] bool Open(const std::optional<QString>& file, bool append, QString& error);
  // Writes nothing anywhere: the names are only recorded (--no-output).
  void OpenNowhere() { nowhere_ = true; }
  // Writes GBK `names` in the chosen encoding; false once a write failed.
  bool Write(const Text& names);
  // Writes `bytes` as they are; false once a write failed.
  bool WriteBytes(const QByteArray& bytes);
  // Whether a write has failed: nothing more would reach the output.
  [[nodiscard]] bool Failed() const { return writer_.Failed(); }
  // Puts the file in place under its name (standard output: everything is
  // written already); false, with the sentence in `error`, when anything
  // was not written.
  [[nodiscard]] bool Finish(QString& error);
  // For an append to a regular file: of what it holds at the end, only
  // the first `bytes` come before the names (see TextFileWriter).
  void KeepOfPresent(std::int64_t bytes) { writer_.KeepOfPresent(bytes); }
  // After Finish appended to a regular file: the bytes that came before
  // the names; -1 otherwise.
  [[nodiscard]] std::int64_t PresentBytesKept() const { return writer_.PresentBytesKept(); }
  // Ends without putting anything in place: a file keeps what it held (a
  // new name is not created). Gives the note for the summary,
  // "names.txt left unchanged", or nothing for standard output.
  [[nodiscard]] QString LeaveUnchanged();

 private:
  QString Sentence(const QString& reason) const;

  FileEncoding encoding_;
  TextFileWriter writer_;
  std::optional<QString> file_;  // none: standard output
  bool existed_ = false;         // whether the file had the name before
  bool leftUnchanged_ = false;
  bool nowhere_ = false;  // OpenNowhere: every write succeeds and goes nowhere
};

}  // namespace velkaro
