/*
 * Builds the start mark that tells a process from a later one with the same pid, and judges by
 * that mark, or else by the heartbeat, whether a crawl's owner still runs.
 */
#include "store/crawl_owner.h"

#include <unistd.h>

#include <QDateTime>
#include <QStringList>
#include <QSysInfo>

#include "platform/process_identity.h"

namespace velkaro {
namespace {

// The parts of a start mark, in order.
enum StartMarkPart { kBootPart, kTicksPart, kNamespacePart, kMarkParts };

}  // namespace

QString StartMarkOf(std::int64_t pid) {
  const QString ticks = StartTicksOf(pid);
  if (ticks.isEmpty()) return {};
  return BootId() + u'/' + ticks + u'/' + PidNamespace();
}

CrawlOwner ThisProcess() {
  const std::int64_t pid = getpid();
  return CrawlOwner{QSysInfo::machineHostName(), pid, StartMarkOf(pid),
                    QDateTime::currentMSecsSinceEpoch()};
}

bool OwnerIsAlive(const CrawlOwner& owner, std::int64_t nowMs) {
  const QStringList mark = owner.startMark.split(u'/');
  const bool provable = owner.host == QSysInfo::machineHostName() && mark.size() == kMarkParts &&
                        !mark[kNamespacePart].isEmpty() && mark[kBootPart] == BootId() &&
                        mark[kNamespacePart] == PidNamespace();
  // A pid with no live process gives empty ticks, which cannot equal the mark's, since StartMarkOf
  // writes no mark without ticks.
  if (provable) return StartTicksOf(owner.pid) == mark[kTicksPart];
  // At 599999 ms of silence the owner still counts as alive, at 600000 ms as gone.
  return nowMs - owner.heartbeatMs < kSilentOwnerMs;
}

}  // namespace velkaro
