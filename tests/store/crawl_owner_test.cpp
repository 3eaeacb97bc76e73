// Telling whether a crawl's owner still runs.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QSysInfo>
#include <csignal>

#include "store/crawl_owner.h"
#include "support/eventually.h"

namespace velkaro {
namespace {

bool IsZombie(pid_t pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return false;
  const QByteArray text = stat.readAll();
  return text.mid(text.lastIndexOf(')') + 2, 1) == "Z";
}

// Killed and not reaped yet (as under a parent that never waits, or a
// container whose first process reaps nothing) is as dead as reaped; a
// reused pid with another start is another process.
TEST(CrawlOwnerTest, AKilledProcessIsDeadBeforeItIsReapedAndAfter) {
  const pid_t child = fork();
  if (child == 0) {
    pause();
    _exit(0);
  }
  const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
  const CrawlOwner owner{QSysInfo::machineHostName(), child, StartMarkOf(child), now};
  ASSERT_FALSE(owner.startMark.isEmpty());
  EXPECT_TRUE(OwnerIsAlive(owner, now));
  CrawlOwner reused = owner;
  reused.startMark += QStringLiteral("0");
  EXPECT_FALSE(OwnerIsAlive(reused, now));

  kill(child, SIGKILL);
  ASSERT_TRUE(testing::Eventually([&] { return IsZombie(child); }, std::chrono::seconds(5)));
  EXPECT_FALSE(OwnerIsAlive(owner, now));
  waitpid(child, nullptr, 0);
  EXPECT_FALSE(OwnerIsAlive(owner, now));
}

TEST(CrawlOwnerTest, AnotherHostsOwnerLivesByItsHeartbeat) {
  const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
  CrawlOwner remote{QStringLiteral("elsewhere.invalid"), getpid(), StartMarkOf(getpid()), now};
  EXPECT_TRUE(OwnerIsAlive(remote, now + kSilentOwnerMs - 1000));
  EXPECT_FALSE(OwnerIsAlive(remote, now + kSilentOwnerMs + 1000))
      << "its pid means nothing on this host";
}

}  // namespace
}  // namespace velkaro
