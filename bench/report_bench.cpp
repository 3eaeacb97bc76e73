// The report for a forum with 100 crawls of 10,000 members each (generated
// into a SQLite store): the time to write it (read, compare, draw, write
// the file) and its size, against the floor of that work: reading the same
// crawls' member records from the store and nothing else, checked to read
// exactly as many records as the report did. Goals: under 2 s, under 3 MB.
// Then the page's load in headless Chromium (--dump-dom, scripts run) next
// to the same browser loading a page of one line, same profile, same run.
// Each time also as CPU time, which a busy machine disturbs less.
//   bench_report [CRAWLS MEMBERS]
#include <sys/resource.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <climits>

#include "bench_support.h"
#include "headless_chromium.h"
#include "history/forum_history.h"
#include "history/report_page.h"
#include "history_fixture.h"

namespace {

using namespace velkaro;

constexpr int kRounds = 5;
constexpr int kBrowserRounds = 3;
const QString kForum = QStringLiteral("基准吧");

// CPU seconds (user and system) used so far by this process, or by its
// children that ended (RUSAGE_CHILDREN).
double CpuSeconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Least CPU time of `rounds` runs of `work`: on a busy machine the wall
// time says as much about the neighbours as about the work.
double BestCpuSeconds(int rounds, int who, const std::function<void()>& work) {
  double best = 1e300;
  for (int i = 0; i < rounds; ++i) {
    const double start = CpuSeconds(who);
    work();
    best = std::min(best, CpuSeconds(who) - start);
  }
  return best;
}

std::unique_ptr<CrawlStore> OpenStore(const QString& database) {
  QString error;
  const std::optional<StoreLocation> location = StoreLocationOf(database, error);
  std::unique_ptr<CrawlStore> store =
      location ? CrawlStore::Open(*location, StoreUse::kRead, error) : nullptr;
  if (!store) throw bench::CheckFailed("the store: " + error.toStdString());
  return store;
}

// The floor: every complete crawl's records read from the store, counted.
std::int64_t ReadEveryCrawl(const QString& database) {
  const std::unique_ptr<CrawlStore> store = OpenStore(database);
  QString error;
  std::int64_t records = 0;
  for (const Crawl& crawl : store->Crawls(kForum, error).value_or(std::vector<Crawl>{})) {
    if (crawl.status != CrawlStatus::kComplete) continue;
    if (!store->ReadPages(
            crawl.id, LLONG_MAX,
            [&](std::vector<MemberRecord>&& page) {
              records += static_cast<std::int64_t>(page.size());
            },
            error))
      throw bench::CheckFailed("reading: " + error.toStdString());
  }
  return records;
}

// The report as `velkaro report --output` makes it; the records it read.
std::int64_t WriteReport(const QString& database, const QString& file) {
  const std::unique_ptr<CrawlStore> store = OpenStore(database);
  QString error;
  const std::optional<ForumHistory> history = ReadForumHistory(*store, kForum, error);
  if (!history) throw bench::CheckFailed("the history: " + error.toStdString());
  const std::string page = ReportPage(*history);
  QFile out(file);
  if (!out.open(QIODevice::WriteOnly) ||
      out.write(page.data(), static_cast<qint64>(page.size())) != static_cast<qint64>(page.size()))
    throw bench::CheckFailed("cannot write " + file.toStdString());
  return history->recordsRead;
}

double BrowserSeconds(const QString& page, const QString& profile, QByteArray* dom) {
  return bench::BestSeconds(kBrowserRounds, [&] {
    const std::optional<QByteArray> loaded = testing::DumpDom(page, {}, profile);
    if (!loaded) throw bench::CheckFailed("chromium did not load " + page.toStdString());
    *dom = *loaded;
  });
}

int Run(int crawls, int members) {
  QTemporaryDir dir;
  const QString database = dir.filePath(QStringLiteral("crawls.db"));
  testing::HistoryShape shape;
  shape.crawls = crawls;
  shape.members = members;
  shape.joinsPerMille = shape.leavesPerMille;  // as many members in every crawl
  QString error;
  const double made = bench::BestSeconds(1, [&] {
    if (!testing::GenerateHistory(database, kForum, shape, error))
      throw bench::CheckFailed("generating: " + error.toStdString());
  });
  std::printf("generated %d crawls of %d members in %.1f s\n", crawls, members, made);

  std::int64_t baselineRecords = 0;
  std::int64_t reportRecords = 0;
  const QString file = dir.filePath(QStringLiteral("report.html"));
  const auto readAll = [&] {
    baselineRecords = ReadEveryCrawl(database);
  };
  const auto writeReport = [&] {
    reportRecords = WriteReport(database, file);
  };
  const double baseline = bench::BestSeconds(kRounds, readAll);
  const double report = bench::BestSeconds(kRounds, writeReport);
  const double baselineCpu = BestCpuSeconds(kRounds, RUSAGE_SELF, readAll);
  const double reportCpu = BestCpuSeconds(kRounds, RUSAGE_SELF, writeReport);
  bench::RequireBaseline(baselineRecords == reportRecords && reportRecords > 0,
                         "the store read " + std::to_string(baselineRecords) +
                             " records, the report " + std::to_string(reportRecords));
  const double megabytes = static_cast<double>(QFile(file).size()) / 1e6;
  std::printf("%lld records read by each; report %.3f MB\n", static_cast<long long>(reportRecords),
              megabytes);
  const std::string what =
      "report, " + std::to_string(crawls) + " crawls of " + std::to_string(members) + " members: ";
  bench::ResultRow(what + "read, compare, write", report, "reading the same records from the store",
                   baseline, "s");
  bench::ResultRow(what + "CPU time, read, compare, write", reportCpu,
                   "CPU time reading the same records from the store", baselineCpu, "s");
  bench::ResultRow(what + "time (goal: under 2 s)", report, "goal", 2.0, "s");
  bench::ResultRow(what + "CPU time (goal: under 2 s)", reportCpu, "goal", 2.0, "s");
  bench::ResultRow(what + "size (goal: under 3 MB)", megabytes, "goal", 3.0, "MB");

  const QString blank = dir.filePath(QStringLiteral("blank.html"));
  bench::WriteFile(blank.toStdString(), "<!DOCTYPE html><title>blank</title><p>blank</p>\n");
  const QString profile = dir.filePath(QStringLiteral("profile"));
  QByteArray dom;
  double blankLoad = 0;
  double reportLoad = 0;
  const double blankCpu =
      BestCpuSeconds(1, RUSAGE_CHILDREN,
                     [&] { blankLoad = BrowserSeconds(blank, profile, &dom); }) /
      kBrowserRounds;
  const double reportLoadCpu =
      BestCpuSeconds(1, RUSAGE_CHILDREN,
                     [&] { reportLoad = BrowserSeconds(file, profile, &dom); }) /
      kBrowserRounds;
  bench::RequireBaseline(dom.contains("data-script=\"ran\""),
                         "the report loaded with its script run");
  bench::ResultRow(what + "headless Chromium load (--dump-dom)", reportLoad,
                   "the same browser, a page of one line", blankLoad, "s");
  bench::ResultRow(what + "headless Chromium CPU time per load", reportLoadCpu,
                   "the same browser, a page of one line", blankCpu, "s");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int crawls = argc > 2 ? std::atoi(argv[1]) : 100;
  const int members = argc > 2 ? std::atoi(argv[2]) : 10000;
  return bench::RunChecked([&] { return Run(crawls, members); });
}
