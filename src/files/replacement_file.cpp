#include "files/replacement_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <QRandomGenerator>
#include <atomic>

#include "files/system_call.h"

namespace velkaro {
namespace {

// Attempts at a temporary name nobody has taken.
constexpr int kTemporaryNameAttempts = 100;
// The final name's part in the temporary name, short enough for the
// temporary name to stay within a file name's 255 bytes.
constexpr qsizetype kTemporaryNameStemBytes = 200;
// Created as any new file is: 0666 less the umask.
constexpr mode_t kNewFileMode = 0666;

std::atomic<bool> namedForTests{false};

QByteArray FolderOf(const QByteArray& path) {
  const qsizetype slash = path.lastIndexOf('/');
  if (slash < 0) return ".";
  return slash == 0 ? QByteArray("/") : path.left(slash);
}

// ".names.txt.3f9a0c1e~" beside "dir/names.txt".
QByteArray TemporaryNameFor(const QByteArray& path) {
  const qsizetype slash = path.lastIndexOf('/');
  const QByteArray folder = slash < 0 ? QByteArray() : path.left(slash + 1);
  const QByteArray name = path.mid(slash + 1).left(kTemporaryNameStemBytes);
  return folder + '.' + name + '.' +
         QByteArray::number(QRandomGenerator::global()->generate(), 16) + '~';
}

// Whether a failed O_TMPFILE open means the file system (or the kernel)
// makes no unnamed files, rather than that the folder cannot be written.
bool LacksUnnamedFiles(int error) {
  return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

// An unnamed file is named through its /proc/self/fd link; without /proc
// it could not be named at all.
bool CanNameUnnamedFiles() {
  return access("/proc/self/fd", X_OK) == 0;
}

}  // namespace

void UseNamedTemporaryFilesForTests(bool named) {
  namedForTests = named;
}

ReplacementFile::~ReplacementFile() {
  Abandon();
}

QString ReplacementFile::Create(const QByteArray& path) {
  Abandon();
  path_ = path;
  if (!namedForTests && CanNameUnnamedFiles()) {
    fd_ = Retried([&] {
      return open(FolderOf(path).constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, kNewFileMode);
    });
    if (fd_ >= 0) {
      unnamed_ = true;
      return {};
    }
    if (!LacksUnnamedFiles(errno)) return ReasonOf(errno);
  }
  for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    const QByteArray temporary = TemporaryNameFor(path);
    fd_ = Retried([&] {
      return open(temporary.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC,
                  kNewFileMode);
    });
    if (fd_ >= 0) {
      temporaryPath_ = temporary;
      return {};
    }
    if (errno != EEXIST) return ReasonOf(errno);
  }
  return ReasonOf(EEXIST);
}

QString ReplacementFile::LinkUnnamed() {
  const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd_);
  for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    const QByteArray temporary = TemporaryNameFor(path_);
    if (linkat(AT_FDCWD, link.constData(), AT_FDCWD, temporary.constData(), AT_SYMLINK_FOLLOW) ==
        0) {
      temporaryPath_ = temporary;
      return {};
    }
    if (errno != EEXIST) return ReasonOf(errno);
  }
  return ReasonOf(EEXIST);
}

QString ReplacementFile::PutInPlace() {
  if (fd_ < 0) return ReasonOf(EBADF);
  QString reason;
  if (Retried([&] { return fdatasync(fd_); }) != 0) reason = ReasonOf(errno);
  // A link cannot replace a name, so the unnamed file gets a temporary one
  // first, and the rename replaces the name in one step.
  if (reason.isEmpty() && unnamed_) reason = LinkUnnamed();
  if (close(fd_) != 0 && reason.isEmpty()) reason = ReasonOf(errno);
  fd_ = -1;
  if (reason.isEmpty() && rename(temporaryPath_.constData(), path_.constData()) != 0)
    reason = ReasonOf(errno);
  if (!reason.isEmpty() && !temporaryPath_.isEmpty()) unlink(temporaryPath_.constData());
  temporaryPath_.clear();
  unnamed_ = false;
  return reason;
}

void ReplacementFile::Abandon() {
  if (fd_ < 0) return;
  close(fd_);
  fd_ = -1;
  if (!temporaryPath_.isEmpty()) unlink(temporaryPath_.constData());
  temporaryPath_.clear();
  unnamed_ = false;
}

}  // namespace velkaro
