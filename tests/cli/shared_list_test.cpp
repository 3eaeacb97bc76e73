// Several processes standing for machines share one list of forums through
// one store (a SQLite file, a PostgreSQL server): one of them is killed
// with SIGKILL in the middle of a forum, and the next run (the timer's next
// hour) continues that crawl. Every forum ends with exactly one complete
// crawl, the killed one continued by another process, and the forum's log
// shows no forum crawled by two processes at once: each forum's pages were
// asked in order once, the killed forum's as two runs one after the other.
#include <gtest/gtest.h>

#include <QProcess>
#include <algorithm>
#include <atomic>
#include <memory>
#include <set>

#include "cli/command_line.h"
#include "forum_fleet.h"
#include "recorded_crawls.h"
#include "support/eventually.h"

namespace velkaro {
namespace {

using testing::CannedReply;
using testing::Engine;
using testing::ForumFleet;
using testing::TempDir;

constexpr int kForums = 12;
constexpr int kPages = 3;
constexpr int kProcesses = 3;

std::string ForumName(int i) {
  return "f" + std::to_string(100 + i).substr(1);
}

// Whether `pages` are 1..kPages asked in order by one run, or, with
// `continued`, by two runs one after the other: the second starts again at
// or before the page after the first one's last, and neither skips a page.
bool AskedByOneRunAtATime(const std::vector<int>& pages, bool continued) {
  if (pages.empty() || pages.front() != 1 || pages.back() != kPages) return false;
  int breaks = 0;
  for (std::size_t i = 1; i < pages.size(); ++i) {
    if (pages[i] == pages[i - 1] + 1) continue;
    // Runs side by side would ask pages again and again: one break at most.
    if (++breaks > 1 || !continued || pages[i] > pages[i - 1] || pages[i] < 1) return false;
  }
  return true;
}

class SharedListTest : public testing::EitherEngineTest<Engine> {};

TEST_P(SharedListTest, KilledMidCrawlItsForumIsContinuedAndEveryForumCrawledOnce) {
  // The first forum's page 2 is held unanswered until the machine that
  // asked for it is dead: it dies in the middle of that forum, page 1
  // recorded, whatever the machine's pace.
  std::atomic<bool> holding{true};
  ForumFleet fleet(kPages * forum::kMembersPerPage, 100,
                   [&](const std::string& forum, int page) -> std::optional<CannedReply> {
                     if (forum == ForumName(0) && page == 2 && holding)
                       return CannedReply{testing::HttpResponse(""), -1};
                     return std::nullopt;
                   });
  TempDir dir;
  const QString db = NewDatabase(dir, GetParam());
  std::string lines = "# the team's forums\n";
  for (int i = 0; i < kForums; ++i) lines += ForumName(i) + "\n";
  const QString list = testing::WriteList(dir, "forums.txt", lines);
  const QStringList command = {QString::fromStdString(fleet.Host()),
                               "--forums",
                               list,
                               "--pages",
                               QString::number(kPages),
                               "--db",
                               db,
                               "--every",
                               "1h",
                               "--quiet"};
  std::vector<std::unique_ptr<QProcess>> machines;
  for (int i = 0; i < kProcesses; ++i) {
    machines.push_back(std::make_unique<QProcess>());
    machines.back()->start(VELKARO_COMMAND_LINE_PROBE, command);
    ASSERT_TRUE(machines.back()->waitForStarted());
  }
  // The machine crawling the first forum dies there.
  std::optional<Crawl> killed;
  ASSERT_TRUE(testing::Eventually(
      [&] {
        for (const Crawl& crawl : testing::CrawlsIn(db))
          if (crawl.forum == QString::fromStdString(ForumName(0)) && crawl.lastPage == 1 &&
              crawl.status == CrawlStatus::kRunning)
            killed = crawl;
        return killed.has_value();
      },
      testing::kCrawlWaitLimit));
  const qint64 victim = killed->owner.pid;
  const auto dying = std::find_if(machines.begin(), machines.end(), [victim](const auto& machine) {
    return machine->processId() == victim;
  });
  ASSERT_NE(dying, machines.end());
  (*dying)->kill();  // SIGKILL to a process started above
  ASSERT_TRUE((*dying)->waitForFinished());
  holding = false;
  machines.erase(dying);
  for (const auto& machine : machines) {
    ASSERT_TRUE(machine->waitForFinished(testing::kCliProcessLimitMs));
    EXPECT_EQ(machine->exitCode(), kExitAllPagesFetched)
        << machine->readAllStandardError().toStdString();
  }
  // The timer's next run on any machine: whatever is left is done now.
  QProcess next;
  next.start(VELKARO_COMMAND_LINE_PROBE, command);
  ASSERT_TRUE(next.waitForFinished(testing::kCliProcessLimitMs));
  EXPECT_EQ(next.exitCode(), kExitAllPagesFetched) << next.readAllStandardError().toStdString();

  const std::vector<Crawl> crawls = testing::CrawlsIn(db);
  EXPECT_EQ(crawls.size(), static_cast<std::size_t>(kForums)) << "one crawl per forum";
  std::set<qint64> owners;
  for (const Crawl& crawl : crawls) {
    EXPECT_EQ(crawl.status, CrawlStatus::kComplete) << crawl.forum.toStdString();
    EXPECT_EQ(crawl.names, kPages * forum::kMembersPerPage) << crawl.forum.toStdString();
    owners.insert(crawl.owner.pid);
    if (crawl.id == killed->id) {
      EXPECT_NE(crawl.owner.pid, victim) << "another process continued the killed crawl";
    }
  }
  EXPECT_GE(owners.size(), 2u) << "the list was shared";
  for (int i = 0; i < kForums; ++i) {
    const std::string forum = ForumName(i);
    EXPECT_TRUE(AskedByOneRunAtATime(fleet.PagesAsked(forum), forum == killed->forum.toStdString()))
        << forum << " pages asked: " << ::testing::PrintToString(fleet.PagesAsked(forum));
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, SharedListTest,
                         ::testing::Values(Engine::kSqlite, Engine::kPostgresql),
                         testing::EngineName);

}  // namespace
}  // namespace velkaro
