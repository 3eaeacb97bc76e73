// A new file that takes a name in one step: written unseen in the name's
// folder, then renamed over the name, so a reader finds the old file or the
// whole new one, never a part. On Linux the file has no name at all while
// it is written (O_TMPFILE), so nothing is left behind whatever ends the
// process, SIGKILL included; it is linked under a hidden temporary name
// only to be renamed at once. Where the folder's file system cannot make
// an unnamed file, it is written under the hidden temporary name
// (".names.txt.3f9a0c1e~") from the start, which only a crash can leave.
#pragma once

#include <QByteArray>
#include <QString>

namespace velkaro {

class ReplacementFile {
 public:
  ReplacementFile() = default;
  // Abandons a file not yet put in place.
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // Creates an empty file, open for reading and writing, in the folder of
  // `path`, with the permissions a new file gets; the reason on failure
  // ("Permission denied").
  [[nodiscard]] QString Create(const QByteArray& path);
  // The open file; -1 when there is none.
  [[nodiscard]] int Descriptor() const { return fd_; }
  // Whether the file has no name (false for the named temporary way).
  [[nodiscard]] bool Unnamed() const { return unnamed_; }
  // Syncs and closes the file and renames it over `path` as Create gave
  // it; the reason on failure, when the file is removed and `path` is as
  // it was.
  [[nodiscard]] QString PutInPlace();
  // Closes and removes the file; the name is untouched.
  void Abandon();

 private:
  // Gives the unnamed file the temporary name; the reason on failure.
  QString LinkUnnamed();

  int fd_ = -1;
  bool unnamed_ = false;
  QByteArray path_;           // the name the file is for
  QByteArray temporaryPath_;  // its hidden temporary name, once it has one
};

// For tests: every ReplacementFile created after this call takes the named
// temporary way when `named`, as on a file system without unnamed files.
void UseNamedTemporaryFilesForTests(bool named);

}  // namespace velkaro
