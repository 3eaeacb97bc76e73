// Writing text files, for both front ends: the window's 保存到文件… and the
// command line's names. One writer decides how a name is written:
// - a regular file, or a name nothing has yet, is replaced whole: written
//   unseen in its folder and renamed into place (files/replacement_file.h),
//   so a failure or a crash never leaves half a file under the name;
// - appending to a regular file replaces it as well, by a copy of what it
//   holds at the end followed by what was written, made and renamed under
//   a lock (files/present_file_lock.h) so that appends at the same time
//   each add their part whole;
// - anything else that has the name (a FIFO, a device such as /dev/null, a
//   socket) is opened and written where it is, never replaced or removed;
//   so is whatever a link in /proc leads to (/dev/stdout, /dev/fd/N);
// - a symbolic link stays a link: what it points at is written as above.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

#include "files/replacement_file.h"

namespace velkaro {

// How a text file is written: both front ends offer these two.
enum class FileEncoding { kUtf8, kGbk };

// What the writer does with what a name holds already.
enum class WriteMode {
  kReplace,  // the bytes written take its place
  kAppend,   // the bytes written come after it
};

class TextFileWriter {
 public:
  TextFileWriter() = default;
  // Abandons whatever was not committed (see Abandon).
  ~TextFileWriter();
  TextFileWriter(const TextFileWriter&) = delete;
  TextFileWriter& operator=(const TextFileWriter&) = delete;

  // Opens `path` for writing; an empty text on success, else the reason
  // ("No such file or directory"; with kAppend also a regular file that
  // cannot be read). Nothing under `path` changes yet (a FIFO is opened as
  // a shell would: once it has a reader).
  [[nodiscard]] QString Open(const QString& path, WriteMode mode = WriteMode::kReplace);
  // Writes to the process's standard output (descriptor 1), which stays
  // open; the reason when it is not open for writing.
  [[nodiscard]] QString OpenStandardOutput();
  // Writes `bytes` after those written before; false once a write failed.
  bool Write(const QByteArray& bytes);
  // Whether a write (or the opening) has failed.
  [[nodiscard]] bool Failed() const { return !error_.isEmpty(); }
  // Puts everything written in place: a replacement is renamed over the
  // name; an append waits for the other appends to the name, then renames
  // the file's present bytes and the new ones over it. An empty text on
  // success, else the reason of the first failure ("No space left on
  // device"); a replacement or append that failed leaves the name as it
  // was.
  [[nodiscard]] QString Commit();
  // Ends without touching the name: a replacement's temporary file is
  // removed; a file written in place keeps what was written to it.
  void Abandon();
  // For an append to a regular file: of what it holds when the append is
  // put in place, only the first `bytes` come before the bytes written (a
  // shorter file comes whole). Set before Commit.
  void KeepOfPresent(std::int64_t bytes) { keepOfPresent_ = bytes; }
  // After an append to a regular file was put in place: how many of the
  // file's present bytes came before those written; -1 before.
  [[nodiscard]] std::int64_t PresentBytesKept() const { return presentBytesKept_; }

 private:
  enum class Target { kNone, kReplacement, kInPlace, kStandardOutput };

  QString OpenInPlace(const QByteArray& path, bool isSocket, WriteMode mode);
  QString OpenReplacement(const QByteArray& path, WriteMode mode);
  // Empties a regular file written in place before its first byte, so that
  // a file that is never written stays as it was.
  bool TruncateOnce();
  // Renames the replacement over the final name; on a failure removes it.
  void PutReplacementInPlace();
  // Under the name's lock, puts its present bytes and then those written
  // in a new replacement and renames that over it; on a failure the name
  // stays as it was.
  void PutAppendInPlace();
  // Back to no target, the descriptor given up.
  void Forget();
  void Fail(int error);

  Target target_ = Target::kNone;
  int fd_ = -1;
  QByteArray finalPath_;         // the name a replacement is renamed to
  ReplacementFile replacement_;  // the new file; for an append, the bytes to add
  bool appending_ = false;       // a replacement that adds to the present file
  bool socket_ = false;          // written with send(), which does not raise SIGPIPE
  bool truncatePending_ = false;
  QString error_;  // the first failure's reason
  std::optional<std::int64_t> keepOfPresent_;
  std::int64_t presentBytesKept_ = -1;
};

// Writes `text` to `path` (see TextFileWriter) with line breaks as "\r\n";
// an empty text on success, else the reason (the name is then as it was).
// A character GBK lacks is written as "?" in GBK.
[[nodiscard]] QString SaveTextFile(const QString& path, const QString& text, FileEncoding encoding);

}  // namespace velkaro
