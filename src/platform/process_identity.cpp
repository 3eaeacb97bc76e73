#include "platform/process_identity.h"

#include <unistd.h>

#include <QFile>
#include <QList>

namespace velkaro {
namespace {

// The field of /proc/PID/stat after the command's closing parenthesis that
// holds the start time: field 22, counting the pid as 1 and state as 3.
constexpr int kStartTimeAfterParenthesis = 22 - 3;
// A process that has ended but is not reaped yet: it runs nothing more.
constexpr char kZombie[] = "Z";
constexpr char kDead[] = "X";
// Room for a namespace link's target ("pid:[4026531836]").
constexpr std::size_t kLinkTargetBytes = 64;

QByteArray ReadSmallFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

}  // namespace

QString BootId() {
  return QString::fromLatin1(ReadSmallFile(QStringLiteral("/proc/sys/kernel/random/boot_id")))
      .trimmed();
}

QString PidNamespace() {
  char target[kLinkTargetBytes];
  const ssize_t length = readlink("/proc/self/ns/pid", target, sizeof target);
  if (length <= 0 || length >= static_cast<ssize_t>(sizeof target)) return {};
  return QString::fromLatin1(target, length);
}

QString StartTicksOf(std::int64_t pid) {
  if (pid <= 0) return {};
  const QByteArray stat = ReadSmallFile(QStringLiteral("/proc/%1/stat").arg(pid));
  const qsizetype closing = stat.lastIndexOf(')');
  if (closing < 0) return {};
  const QList<QByteArray> fields = stat.mid(closing + 1).simplified().split(' ');
  if (fields.size() <= kStartTimeAfterParenthesis) return {};
  if (fields[0] == kZombie || fields[0] == kDead) return {};
  return QString::fromLatin1(fields[kStartTimeAfterParenthesis]);
}

}  // namespace velkaro
