#include "files/text_file.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "files/file_target.h"
#include "files/present_file_lock.h"
#include "files/system_call.h"
#include "text/qstring_gbk.h"

namespace velkaro {
namespace {

// The bytes copied at a time when an append puts the file together.
constexpr std::size_t kCopyChunkBytes = 1 << 20;

// Gives the new file the permissions of `old` and, where allowed, its owner.
void KeepModeAndOwner(int fd, const struct stat& old) {
  (void)fchmod(fd, old.st_mode & 07777);
  if (fchown(fd, old.st_uid, old.st_gid) != 0) {
    // Only the owner may differ now; the permissions are the old ones.
  }
}

// As above, from the file `existing` names, if any.
void KeepModeAndOwner(int fd, const QByteArray& existing) {
  struct stat old;
  if (stat(existing.constData(), &old) == 0) KeepModeAndOwner(fd, old);
}

// Writes the `size` bytes at `data` to `fd`; false, errno set, when a write failed.
bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = Retried([&] { return write(fd, data, size); });
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Writes everything in `from`, from its start, at the end of `to`; the
// reason on failure.
// Copies `from`'s bytes to `to`, only the first `most` when given; the
// reason when it fails.
QString CopyWhole(int from, int to, std::optional<std::int64_t> most = std::nullopt) {
  std::string chunk(kCopyChunkBytes, '\0');
  for (off_t at = 0;;) {
    std::size_t wanted = chunk.size();
    if (most) wanted = static_cast<std::size_t>(std::min<std::int64_t>(*most - at, wanted));
    if (wanted == 0) return {};
    const ssize_t n = Retried([&] { return pread(from, chunk.data(), wanted, at); });
    if (n < 0) return ReasonOf(errno);
    if (n == 0) return {};
    if (!WriteAll(to, chunk.data(), static_cast<std::size_t>(n))) return ReasonOf(errno);
    at += n;
  }
}

int ConnectSocket(const QByteArray& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= static_cast<qsizetype>(sizeof address.sun_path)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (Retried([&] { return connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address); }) !=
      0) {
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

// Lone "\n" (pasted text may hold them) as "\r\n"; "\r\n" stays as it is.
QString WithCrLf(const QString& text) {
  QString out;
  out.reserve(text.size() + text.size() / 16);
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == u'\n' && (i == 0 || text[i - 1] != u'\r')) out += u'\r';
    out += text[i];
  }
  return out;
}

QByteArray EncodedWithCrLf(const QString& text, FileEncoding encoding) {
  const QString crLf = WithCrLf(text);
  if (encoding == FileEncoding::kUtf8) return crLf.toUtf8();
  const Text gbk = QStringToGbk(crLf);
  return QByteArray(gbk.data(), static_cast<qsizetype>(gbk.size()));
}

}  // namespace

TextFileWriter::~TextFileWriter() {
  Abandon();
}

QString TextFileWriter::Open(const QString& path, WriteMode mode) {
  Abandon();
  error_.clear();
  const FileTarget found = FindFileTarget(QFile::encodeName(path));
  switch (found.kind) {
    case FileTargetKind::kFailed:
      return found.error;
    case FileTargetKind::kReplace:
      return OpenReplacement(found.path, mode);
    case FileTargetKind::kInPlace:
      return OpenInPlace(found.path, false, mode);
    case FileTargetKind::kSocket:
      return OpenInPlace(found.path, true, mode);
  }
  return ReasonOf(EINVAL);
}

QString TextFileWriter::OpenStandardOutput() {
  Abandon();
  error_.clear();
  const int flags = fcntl(STDOUT_FILENO, F_GETFL);
  if (flags == -1) return ReasonOf(errno);
  if ((flags & O_ACCMODE) == O_RDONLY) return ReasonOf(EBADF);
  target_ = Target::kStandardOutput;
  fd_ = STDOUT_FILENO;
  return {};
}

QString TextFileWriter::OpenInPlace(const QByteArray& path, bool isSocket, WriteMode mode) {
  const int appendFlag = mode == WriteMode::kAppend ? O_APPEND : 0;
  fd_ = isSocket ? ConnectSocket(path) : Retried([&] {
    return open(path.constData(), O_WRONLY | appendFlag | O_NOCTTY | O_CLOEXEC);
  });
  if (fd_ < 0) return ReasonOf(errno);
  socket_ = isSocket;
  struct stat node;
  truncatePending_ = mode == WriteMode::kReplace && fstat(fd_, &node) == 0 && S_ISREG(node.st_mode);
  target_ = Target::kInPlace;
  return {};
}

QString TextFileWriter::OpenReplacement(const QByteArray& path, WriteMode mode) {
  if (mode == WriteMode::kAppend) {
    // What the file holds is read only at the end; a file that cannot be
    // read is said now, before anything is written.
    const int present = Retried([&] { return open(path.constData(), O_RDONLY | O_CLOEXEC); });
    if (present < 0 && errno != ENOENT) return ReasonOf(errno);
    if (present >= 0) close(present);
  }
  if (QString reason = replacement_.Create(path); !reason.isEmpty()) return reason;
  if (mode == WriteMode::kReplace) KeepModeAndOwner(replacement_.Descriptor(), path);
  fd_ = replacement_.Descriptor();
  appending_ = mode == WriteMode::kAppend;
  target_ = Target::kReplacement;
  finalPath_ = path;
  return {};
}

bool TextFileWriter::TruncateOnce() {
  if (!truncatePending_) return true;
  truncatePending_ = false;
  if (Retried([&] { return ftruncate(fd_, 0); }) == 0) return true;
  Fail(errno);
  return false;
}

bool TextFileWriter::Write(const QByteArray& bytes) {
  if (target_ == Target::kNone || !error_.isEmpty()) return false;
  if (!TruncateOnce()) return false;
  const char* data = bytes.constData();
  qsizetype left = bytes.size();
  while (left > 0) {
    // A socket whose reader went away fails the write instead of raising SIGPIPE.
    const ssize_t n = Retried([&] {
      return socket_ ? send(fd_, data, static_cast<std::size_t>(left), MSG_NOSIGNAL)
                     : write(fd_, data, static_cast<std::size_t>(left));
    });
    if (n <= 0) {
      Fail(n == 0 ? EIO : errno);
      return false;
    }
    data += n;
    left -= n;
  }
  return true;
}

QString TextFileWriter::Commit() {
  if (target_ == Target::kNone) return error_.isEmpty() ? ReasonOf(EBADF) : error_;
  if (error_.isEmpty()) TruncateOnce();
  if (target_ == Target::kReplacement) {
    if (appending_)
      PutAppendInPlace();
    else
      PutReplacementInPlace();
  } else if (target_ == Target::kInPlace && close(fd_) != 0) {
    Fail(errno);
  }
  Forget();
  return error_;
}

void TextFileWriter::PutReplacementInPlace() {
  if (!error_.isEmpty()) {
    replacement_.Abandon();
    return;
  }
  if (QString reason = replacement_.PutInPlace(); !reason.isEmpty()) error_ = reason;
}

void TextFileWriter::PutAppendInPlace() {
  if (!error_.isEmpty()) {
    replacement_.Abandon();
    return;
  }
  PresentFileLock present;  // held until the rename is done
  ReplacementFile whole;
  QString reason = present.Lock(finalPath_);
  if (reason.isEmpty()) reason = whole.Create(finalPath_);
  if (reason.isEmpty()) {
    struct stat old;
    if (fstat(present.Descriptor(), &old) != 0) {
      reason = ReasonOf(errno);
    } else {
      KeepModeAndOwner(whole.Descriptor(), old);
      // A file shorter than the bytes to keep is kept whole.
      presentBytesKept_ = std::min<std::int64_t>(keepOfPresent_.value_or(old.st_size), old.st_size);
      reason = CopyWhole(present.Descriptor(), whole.Descriptor(), presentBytesKept_);
    }
  }
  if (reason.isEmpty()) reason = CopyWhole(replacement_.Descriptor(), whole.Descriptor());
  if (reason.isEmpty()) reason = whole.PutInPlace();
  if (!reason.isEmpty()) {
    whole.Abandon();
    present.RemoveIfMadeHere();
    error_ = reason;
  }
  replacement_.Abandon();
}

void TextFileWriter::Abandon() {
  if (target_ == Target::kNone) return;
  if (target_ == Target::kInPlace) close(fd_);
  if (target_ == Target::kReplacement) replacement_.Abandon();
  Forget();
}

void TextFileWriter::Forget() {
  fd_ = -1;
  socket_ = false;
  truncatePending_ = false;
  appending_ = false;
  target_ = Target::kNone;
}

void TextFileWriter::Fail(int error) {
  if (error_.isEmpty()) error_ = ReasonOf(error);
}

QString SaveTextFile(const QString& path, const QString& text, FileEncoding encoding) {
  TextFileWriter writer;
  if (QString reason = writer.Open(path); !reason.isEmpty()) return reason;
  (void)writer.Write(EncodedWithCrLf(text, encoding));
  return writer.Commit();
}

}  // namespace velkaro
