// Telling whether a crawl's owner still runs.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QStringList>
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
  QStringList otherStart = owner.startMark.split(u'/');
  otherStart[1] += QStringLiteral("0");
  CrawlOwner reused = owner;
  reused.startMark = otherStart.join(u'/');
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

// A host of the same name that this process cannot prove is this one (a
// container, a cloned machine, the same machine after a reboot, or a mark
// written before the namespace was kept): the pid means nothing here, so
// the owner lives by its heartbeat alone, even when that pid is gone here.
struct UnprovableCase {
  const char* name;
  // The mark of a process of this host, made unprovable.
  QString (*mark)(const QString& bootId, const QString& ticks, const QString& pidNamespace);
};

class UnprovableOwnerTest : public ::testing::TestWithParam<UnprovableCase> {};

TEST_P(UnprovableOwnerTest, LivesByItsHeartbeatOnly) {
  const pid_t child = fork();
  if (child == 0) {
    pause();
    _exit(0);
  }
  const QStringList mark = StartMarkOf(child).split(u'/');
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  ASSERT_EQ(mark.size(), 3);
  const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
  const CrawlOwner owner{QSysInfo::machineHostName(), child,
                         GetParam().mark(mark[0], mark[1], mark[2]), now};
  EXPECT_TRUE(OwnerIsAlive(owner, now + kSilentOwnerMs - 1000))
      << "a gone pid here proves nothing about " << owner.startMark.toStdString();
  EXPECT_FALSE(OwnerIsAlive(owner, now + kSilentOwnerMs + 1000));
  const CrawlOwner provable{QSysInfo::machineHostName(), child, mark.join(u'/'), now};
  EXPECT_FALSE(OwnerIsAlive(provable, now)) << "the same process, provably gone";
}

INSTANTIATE_TEST_SUITE_P(
    Marks, UnprovableOwnerTest,
    ::testing::Values(UnprovableCase{"AnotherBoot",
                                     [](const QString&, const QString& ticks, const QString& ns) {
                                       return QStringLiteral(
                                                  "00000000-0000-0000-0000-000000000000/") +
                                              ticks + u'/' + ns;
                                     }},
                      UnprovableCase{"AnotherPidNamespace",
                                     [](const QString& boot, const QString& ticks, const QString&) {
                                       return boot + u'/' + ticks + QStringLiteral("/pid:[1]");
                                     }},
                      UnprovableCase{"AMarkWithoutNamespace",
                                     [](const QString& boot, const QString& ticks, const QString&) {
                                       return boot + u'/' + ticks;
                                     }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velkaro
