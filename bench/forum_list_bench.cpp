// A list of forums shared by three processes against one process alone, in
// one run: ten forums of 20 pages on loopback, each request after --delay
// 0.2 standing for the forum's pace, every crawl recorded in one PostgreSQL
// database (a new one per run). The baseline is the same command run by one
// process; both runs are checked to have crawled all ten forums completely
// (ten complete crawls of 400 names, every page asked exactly once), and
// the shared run to have spread the forums over the three processes.
// Goal: wall(3) <= 0.4 x wall(1). One of the three must take four of the
// ten forums, so 0.4 is also what the division itself allows. Each pause
// varies by a quarter either way, so one pair of runs differs from the next
// by a few hundredths: the pair is run ROUNDS times and the median ratio
// reported, with every round's figures.
//   bench_forum_list [FORUMS PAGES [ROUNDS]]
#include <QCoreApplication>
#include <QProcess>
#include <chrono>
#include <map>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "bench_support.h"
#include "store/crawl_store.h"
#include "store/postgres_server.h"
#include "cli/forum_fleet.h"
#include "support/forum_pages.h"
#include "support/servers.h"

namespace {

using namespace velkaro;

struct ListRun {
  double seconds = 0;
  std::map<qint64, int> crawlers;  // forums completed, by process id
};

// Runs the list command in `processes` processes at once on `database`;
// checks that every forum was crawled completely, once.
ListRun RunList(int processes, const QString& list, const QString& database, int forumCount,
                int pages) {
  const velkaro::testing::ForumFleet forums(pages * forum::kMembersPerPage);
  const QStringList command = {QString::fromStdString(forums.Host()),
                               "--forums",
                               list,
                               "--pages",
                               QString::number(pages),
                               "--db",
                               database,
                               "--every",
                               "1h",
                               "--delay",
                               "0.2",
                               "--quiet"};
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::unique_ptr<QProcess>> running;
  for (int i = 0; i < processes; ++i) {
    running.push_back(std::make_unique<QProcess>());
    running.back()->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    running.back()->start(VELKARO_COMMAND_LINE_PROBE, command);
  }
  for (auto& process : running) {
    bench::RequireBaseline(
        process->waitForFinished(600'000) && process->exitCode() == 0,
        "a list process ended with exit code " + std::to_string(process->exitCode()));
  }
  ListRun run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  QString error;
  const std::optional<StoreLocation> location = StoreLocationOf(database, error);
  std::unique_ptr<CrawlStore> store = CrawlStore::Open(*location, StoreUse::kRead, error);
  bench::RequireBaseline(store != nullptr, "the store opens: " + error.toStdString());
  const std::vector<Crawl> crawls =
      store->Crawls(std::nullopt, error).value_or(std::vector<Crawl>{});
  bench::RequireBaseline(static_cast<int>(crawls.size()) == forumCount, "one crawl per forum");
  for (const Crawl& crawl : crawls) {
    bench::RequireBaseline(
        crawl.status == CrawlStatus::kComplete && crawl.names == pages * forum::kMembersPerPage,
        "forum " + crawl.forum.toStdString() + " crawled completely");
    ++run.crawlers[crawl.owner.pid];
  }
  std::map<std::pair<std::string, int>, int> asked;  // how often each forum's page was asked
  for (const velkaro::testing::ForumFleet::Request& request : forums.Requests())
    ++asked[{request.forum, request.page}];
  bench::RequireBaseline(static_cast<int>(asked.size()) == forumCount * pages,
                         "every page of every forum asked");
  for (const auto& [page, times] : asked)
    bench::RequireBaseline(
        times == 1, "page " + page.first + "/" + std::to_string(page.second) + " asked once");
  return run;
}

// The middle of `values` (the upper middle of an even count).
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int forumCount = argc > 2 ? std::atoi(argv[1]) : 10;
  const int pages = argc > 2 ? std::atoi(argv[2]) : 20;
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
  return bench::RunChecked([&] {
    velkaro::testing::PostgresServer postgres;
    bench::RequireBaseline(postgres.Problem().empty(), "PostgreSQL: " + postgres.Problem());
    velkaro::testing::TempDir dir;
    std::string lines;
    for (int i = 0; i < forumCount; ++i) lines += "forum" + std::to_string(i) + "\n";
    const QString list = velkaro::testing::WriteList(dir, "forums.txt", lines);
    std::vector<double> aloneSeconds, sharedSeconds, ratios;
    int most = 0;
    for (int round = 1; round <= rounds; ++round) {
      const ListRun alone = RunList(1, list, postgres.NewDatabase(), forumCount, pages);
      const ListRun shared = RunList(3, list, postgres.NewDatabase(), forumCount, pages);
      bench::RequireBaseline(shared.crawlers.size() == 3, "all three processes crawled forums");
      for (const auto& [pid, count] : shared.crawlers) most = std::max(most, count);
      aloneSeconds.push_back(alone.seconds);
      sharedSeconds.push_back(shared.seconds);
      ratios.push_back(shared.seconds / alone.seconds);
      std::printf("round %d: three processes %.3f s, one %.3f s, ratio %.3f\n", round,
                  shared.seconds, alone.seconds, ratios.back());
    }
    const std::string what = std::to_string(forumCount) + " forums of " + std::to_string(pages) +
                             " pages, --delay 0.2, one PostgreSQL";
    bench::ResultRow(what + ": three processes sharing the list (median of " +
                         std::to_string(rounds) + " rounds)",
                     Median(sharedSeconds), "one process alone", Median(aloneSeconds), "s");
    bench::ResultRow(what +
                         ": three processes, wall time against one's, median of the rounds' "
                         "ratios (goal: at most 0.4)",
                     Median(ratios), "goal", 0.4, "x");
    bench::ResultRow(what + ": forums crawled by the busiest of the three processes", most,
                     "the fewest whole forums one of three must take", (forumCount + 2) / 3,
                     "forums");
    return 0;
  });
}
