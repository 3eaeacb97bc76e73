// An owner record of a process that has ended, for tests of what the store
// does with a dead owner's crawl.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <QDateTime>
#include <QSysInfo>
#include <csignal>

#include "store/crawl_owner.h"

namespace velkaro::testing {

// A process started and killed here: its owner record is a dead one's.
inline CrawlOwner DeadProcess() {
  const pid_t child = fork();
  if (child == 0) {
    pause();
    _exit(0);
  }
  CrawlOwner owner{QSysInfo::machineHostName(), child, StartMarkOf(child),
                   QDateTime::currentMSecsSinceEpoch()};
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  return owner;
}

}  // namespace velkaro::testing
