#include "store/crawl_owner.h"

#include <unistd.h>

#include <QDateTime>
#include <QFile>
#include <QSysInfo>

namespace velkaro {
namespace {

// The field of /proc/PID/stat after the command's closing parenthesis that
// holds the start time: field 22, counting the pid as 1 and state as 3.
constexpr int kStartTimeAfterParenthesis = 22 - 3;
// A process that has ended but is not reaped yet: it runs nothing more.
constexpr char kZombie[] = "Z";
constexpr char kDead[] = "X";

QByteArray ReadSmallFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

QString BootId() {
  return QString::fromLatin1(ReadSmallFile(QStringLiteral("/proc/sys/kernel/random/boot_id")))
      .trimmed();
}

}  // namespace

QString StartMarkOf(std::int64_t pid) {
  if (pid <= 0) return {};
  const QByteArray stat = ReadSmallFile(QStringLiteral("/proc/%1/stat").arg(pid));
  const qsizetype closing = stat.lastIndexOf(')');
  if (closing < 0) return {};
  const QList<QByteArray> fields = stat.mid(closing + 1).simplified().split(' ');
  if (fields.size() <= kStartTimeAfterParenthesis) return {};
  if (fields[0] == kZombie || fields[0] == kDead) return {};
  return BootId() + u'/' + QString::fromLatin1(fields[kStartTimeAfterParenthesis]);
}

CrawlOwner ThisProcess() {
  const std::int64_t pid = getpid();
  return CrawlOwner{QSysInfo::machineHostName(), pid, StartMarkOf(pid),
                    QDateTime::currentMSecsSinceEpoch()};
}

bool OwnerIsAlive(const CrawlOwner& owner, std::int64_t nowMs) {
  if (owner.host == QSysInfo::machineHostName())
    return !owner.startMark.isEmpty() && StartMarkOf(owner.pid) == owner.startMark;
  return nowMs - owner.heartbeatMs < kSilentOwnerMs;
}

}  // namespace velkaro
