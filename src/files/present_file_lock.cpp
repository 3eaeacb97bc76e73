#include "files/present_file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/system_call.h"

namespace velkaro {
namespace {

// Created as any new file is: 0666 less the umask.
constexpr mode_t kNewFileMode = 0666;
// Times the name may change under a run that opens or locks it before it
// gives up: only a name replaced without end, or a dangling link that
// cannot be made, comes near.
constexpr int kAttempts = 1000;
// O_NONBLOCK: a FIFO put under the name meanwhile is not waited for.
constexpr int kOpenFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the open `fd` is the file `path` names now.
bool StillUnderTheName(int fd, const QByteArray& path) {
  struct stat locked, named;
  return fstat(fd, &locked) == 0 && stat(path.constData(), &named) == 0 && SameFile(locked, named);
}

// Whether flock failed because the file system has no locks.
bool KnowsNoLocks(int error) {
  return error == ENOLCK || error == EOPNOTSUPP || error == EINVAL;
}

}  // namespace

PresentFileLock::~PresentFileLock() {
  Release();
}

int PresentFileLock::OpenOrMake(const QByteArray& path) {
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const int fd = Retried([&] { return open(path.constData(), kOpenFlags); });
    if (fd >= 0 || errno != ENOENT) return fd;
    const int made = Retried(
        [&] { return open(path.constData(), kOpenFlags | O_CREAT | O_EXCL, kNewFileMode); });
    if (made >= 0) madeHere_ = true;
    // EEXIST: another run made it first; open theirs.
    if (made >= 0 || errno != EEXIST) return made;
  }
  errno = ELOOP;
  return -1;
}

QString PresentFileLock::Lock(const QByteArray& path) {
  Release();
  path_ = path;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    madeHere_ = false;
    fd_ = OpenOrMake(path);
    if (fd_ < 0) return ReasonOf(errno);
    if (Retried([&] { return flock(fd_, LOCK_EX); }) != 0) {
      const int error = errno;
      // A file system without locks (some network and FUSE ones) still
      // gets the append, as it would without this lock.
      if (KnowsNoLocks(error)) return {};
      Release();
      return ReasonOf(error);
    }
    if (StillUnderTheName(fd_, path)) return {};
    Release();  // replaced (or removed) while we waited: lock what has the name now
  }
  return ReasonOf(ELOOP);
}

void PresentFileLock::RemoveIfMadeHere() {
  struct stat locked;
  if (fd_ < 0 || !madeHere_ || !StillUnderTheName(fd_, path_) || fstat(fd_, &locked) != 0 ||
      locked.st_size != 0)
    return;
  unlink(path_.constData());
  madeHere_ = false;
}

void PresentFileLock::Release() {
  if (fd_ >= 0) close(fd_);  // closing the last descriptor drops the lock
  fd_ = -1;
}

}  // namespace velkaro
