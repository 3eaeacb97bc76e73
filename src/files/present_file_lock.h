// The file a name holds now, open for reading and locked against the other
// appends to it: velkaro's appends each take this lock (flock, exclusive)
// to read the file and rename its longer copy over it, so two runs that
// append to one name at the same time add to it one after the other and
// neither loses the other's names. The lock is on the file itself, so no
// lock file is left beside it. An append replaces the file (a rename), and
// a run that waited holds the lock of the file that had the name before:
// once locked, the file is checked to be still the one under the name, and
// the name is opened again until it is. Programs that do not take the lock
// are not held back by it, and on a file system without locks (some
// network and FUSE ones) the file is opened unlocked.
#pragma once

#include <QByteArray>
#include <QString>

namespace velkaro {

class PresentFileLock {
 public:
  PresentFileLock() = default;
  // Unlocks (see Release).
  ~PresentFileLock();
  PresentFileLock(const PresentFileLock&) = delete;
  PresentFileLock& operator=(const PresentFileLock&) = delete;

  // Opens what `path` names and waits for its lock. A name that nothing has
  // is given an empty file to lock (see RemoveIfMadeHere). The reason on
  // failure ("Permission denied").
  [[nodiscard]] QString Lock(const QByteArray& path);
  // The locked file, read from its start; -1 before Lock.
  [[nodiscard]] int Descriptor() const { return fd_; }
  // Removes the empty file Lock gave a name that nothing had, while it is
  // still under the name; for an append that failed.
  void RemoveIfMadeHere();
  // Unlocks and closes the file.
  void Release();

 private:
  // Opens `path`, making it when missing; -1, errno set, on failure.
  int OpenOrMake(const QByteArray& path);

  int fd_ = -1;
  bool madeHere_ = false;
  QByteArray path_;
};

}  // namespace velkaro
