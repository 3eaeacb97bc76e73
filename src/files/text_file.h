// Writing text files, for both front ends: the window's 保存到文件… and the
// command line's names. One writer decides how a name is written:
// - a regular file, or a name nothing has yet, is replaced whole: written
//   under a temporary name in its folder and renamed into place, so a
//   failure or a crash never leaves half a file under the name;
// - anything else that has the name (a FIFO, a device such as /dev/null, a
//   socket) is opened and written where it is, never replaced or removed;
//   so is whatever a link in /proc leads to (/dev/stdout, /dev/fd/N);
// - a symbolic link stays a link: what it points at is written as above.
#pragma once

#include <QByteArray>
#include <QString>

namespace velkaro {

// How a text file is written: both front ends offer these two.
enum class FileEncoding { kUtf8, kGbk };

class TextFileWriter {
 public:
  TextFileWriter() = default;
  // Abandons whatever was not committed (see Abandon).
  ~TextFileWriter();
  TextFileWriter(const TextFileWriter&) = delete;
  TextFileWriter& operator=(const TextFileWriter&) = delete;

  // Opens `path` for writing; an empty text on success, else the reason
  // ("No such file or directory"). Nothing under `path` changes yet (a
  // FIFO is opened as a shell would: once it has a reader).
  [[nodiscard]] QString Open(const QString& path);
  // Writes to the process's standard output (descriptor 1), which stays
  // open; the reason when it is not open for writing.
  [[nodiscard]] QString OpenStandardOutput();
  // Writes `bytes` after those written before; false once a write failed.
  bool Write(const QByteArray& bytes);
  // Puts everything written in place: a replacement is renamed over the
  // name. An empty text on success, else the reason of the first failure;
  // a replacement that failed leaves the name as it was.
  [[nodiscard]] QString Commit();
  // Ends without touching the name: a replacement's temporary file is
  // removed; a file written in place keeps what was written to it.
  void Abandon();

 private:
  enum class Target { kNone, kReplacement, kInPlace, kStandardOutput };

  QString OpenInPlace(const QByteArray& path, bool isSocket);
  QString OpenReplacement(const QByteArray& path);
  // Empties a regular file written in place before its first byte, so that
  // a file that is never written stays as it was.
  bool TruncateOnce();
  // Syncs, closes and renames the temporary file over the final name; on a
  // failure removes it instead.
  void PutReplacementInPlace();
  // Back to no target, the descriptor given up.
  void Forget();
  void Fail(int error);

  Target target_ = Target::kNone;
  int fd_ = -1;
  QByteArray finalPath_;      // the name a replacement is renamed to
  QByteArray temporaryPath_;  // a replacement's temporary file
  bool socket_ = false;       // written with send(), which does not raise SIGPIPE
  bool truncatePending_ = false;
  QString error_;  // the first failure's reason
};

// Writes `text` to `path` (see TextFileWriter) with line breaks as "\r\n";
// an empty text on success, else the reason (the name is then as it was).
// A character GBK lacks is written as "?" in GBK.
[[nodiscard]] QString SaveTextFile(const QString& path, const QString& text, FileEncoding encoding);

}  // namespace velkaro
