#include "files/text_file.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QFile>
#include <QRandomGenerator>
#include <cerrno>
#include <cstring>

#include "files/file_target.h"
#include "text/qstring_gbk.h"

namespace velkaro {
namespace {

// Attempts at a temporary name nobody has taken.
constexpr int kTemporaryNameAttempts = 100;
// The final name's part in the temporary name, short enough for the
// temporary name to stay within a file name's 255 bytes.
constexpr qsizetype kTemporaryNameStemBytes = 200;

QString Reason(int error) {
  return QString::fromLocal8Bit(std::strerror(error));
}

// Retries a call the kernel interrupted for a signal.
template <typename Call>
auto Retried(Call call) {
  decltype(call()) result;
  do result = call();
  while (result == -1 && errno == EINTR);
  return result;
}

// ".names.txt.3f9a0c1e~" beside "dir/names.txt".
QByteArray TemporaryNameFor(const QByteArray& path) {
  const qsizetype slash = path.lastIndexOf('/');
  const QByteArray folder = slash < 0 ? QByteArray() : path.left(slash + 1);
  const QByteArray name = path.mid(slash + 1).left(kTemporaryNameStemBytes);
  return folder + '.' + name + '.' +
         QByteArray::number(QRandomGenerator::global()->generate(), 16) + '~';
}

// Gives the new file the old one's permissions and, where allowed, owner.
void KeepModeAndOwner(int fd, const QByteArray& existing) {
  struct stat old;
  if (stat(existing.constData(), &old) != 0) return;
  (void)fchmod(fd, old.st_mode & 07777);
  if (fchown(fd, old.st_uid, old.st_gid) != 0) {
    // Only the owner may differ now; the permissions are the old ones.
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

QString TextFileWriter::Open(const QString& path) {
  Abandon();
  error_.clear();
  const FileTarget found = FindFileTarget(QFile::encodeName(path));
  switch (found.kind) {
    case FileTargetKind::kFailed:
      return found.error;
    case FileTargetKind::kReplace:
      return OpenReplacement(found.path);
    case FileTargetKind::kInPlace:
      return OpenInPlace(found.path, false);
    case FileTargetKind::kSocket:
      return OpenInPlace(found.path, true);
  }
  return Reason(EINVAL);
}

QString TextFileWriter::OpenStandardOutput() {
  Abandon();
  error_.clear();
  const int flags = fcntl(STDOUT_FILENO, F_GETFL);
  if (flags == -1) return Reason(errno);
  if ((flags & O_ACCMODE) == O_RDONLY) return Reason(EBADF);
  target_ = Target::kStandardOutput;
  fd_ = STDOUT_FILENO;
  return {};
}

QString TextFileWriter::OpenInPlace(const QByteArray& path, bool isSocket) {
  fd_ = isSocket ? ConnectSocket(path)
                 : Retried([&] { return open(path.constData(), O_WRONLY | O_NOCTTY | O_CLOEXEC); });
  if (fd_ < 0) return Reason(errno);
  socket_ = isSocket;
  struct stat node;
  truncatePending_ = fstat(fd_, &node) == 0 && S_ISREG(node.st_mode);
  target_ = Target::kInPlace;
  return {};
}

QString TextFileWriter::OpenReplacement(const QByteArray& path) {
  for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    const QByteArray temporary = TemporaryNameFor(path);
    // Created as any new file is (0666 less the umask), then given the old file's mode.
    fd_ = Retried([&] {
      return open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
    });
    if (fd_ >= 0) {
      KeepModeAndOwner(fd_, path);
      target_ = Target::kReplacement;
      finalPath_ = path;
      temporaryPath_ = temporary;
      return {};
    }
    if (errno != EEXIST) return Reason(errno);
  }
  return Reason(EEXIST);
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
  if (target_ == Target::kNone) return error_.isEmpty() ? Reason(EBADF) : error_;
  if (error_.isEmpty()) TruncateOnce();
  if (target_ == Target::kReplacement) {
    PutReplacementInPlace();
  } else if (target_ == Target::kInPlace && close(fd_) != 0) {
    Fail(errno);
  }
  Forget();
  return error_;
}

void TextFileWriter::PutReplacementInPlace() {
  if (error_.isEmpty() && Retried([&] { return fdatasync(fd_); }) != 0) Fail(errno);
  if (close(fd_) != 0) Fail(errno);
  if (error_.isEmpty() && rename(temporaryPath_.constData(), finalPath_.constData()) != 0)
    Fail(errno);
  if (!error_.isEmpty()) unlink(temporaryPath_.constData());
}

void TextFileWriter::Abandon() {
  if (target_ == Target::kNone) return;
  if (target_ != Target::kStandardOutput) close(fd_);
  if (target_ == Target::kReplacement) unlink(temporaryPath_.constData());
  Forget();
}

void TextFileWriter::Forget() {
  fd_ = -1;
  socket_ = false;
  truncatePending_ = false;
  target_ = Target::kNone;
}

void TextFileWriter::Fail(int error) {
  if (error_.isEmpty()) error_ = Reason(error);
}

QString SaveTextFile(const QString& path, const QString& text, FileEncoding encoding) {
  TextFileWriter writer;
  if (QString reason = writer.Open(path); !reason.isEmpty()) return reason;
  (void)writer.Write(EncodedWithCrLf(text, encoding));
  return writer.Commit();
}

}  // namespace velkaro
