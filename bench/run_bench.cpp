// The whole road, headless: runs of the real window against a local nginx.
//  1. 200 member pages end to end, next to curl fetching the same 200 URLs
//     on one keep-alive connection in the same run.
//  2. How late the event loop answers a 10 ms timer during that run.
//  3. 2,500 pages (50,000 names, no line breaks): time per 10,000 names.
#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>
#include <cstdio>

#include "run/extraction_run.h"
#include "app/main_window.h"
#include "bench_support.h"
#include "platform/allocator.h"
#include "support/forum_pages.h"
#include "support/servers.h"
#include "text/code_pages.h"

using namespace velkaro;

namespace {

constexpr int kPages = 200;
constexpr int kGrowthPages = 2500;
constexpr int kMembers = kPages * forum::kMembersPerPage;

// Runs `pages` pages in a fresh window; calls `tick` every 10 ms meanwhile.
double TimedRun(const std::string& host, int pages,
                const std::function<void(MainWindow&, qint64)>& tick) {
  MainWindow window(WindowSettings{"credit", "http://example.org", {}});
  window.show();
  RunSettings settings{host, [pages](int& count) { count = pages; }, std::nullopt};
  window.SetExtractHandler([&] { RunExtraction(window, settings); });
  QElapsedTimer clock;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { tick(window, clock.elapsed()); });
  ticker.start(10);
  clock.start();
  window.findChild<QPushButton*>(QStringLiteral("按钮1"))->click();
  return clock.nsecsElapsed() / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  KeepFreedMemoryForReuse();  // as the program does at start
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  testing::NginxServer nginx(
      "    location = /f/like/furank { try_files /forum/$arg_pn.html /forum/1.html; }\n");
  nginx.Dir().Write("www/forum/.keep", "");
  forum::WriteForum(nginx.Root() + "/forum", kMembers);
  const std::string host = "127.0.0.1:" + std::to_string(nginx.Port());

  // 1 and 2: end to end, and the event loop's lateness meanwhile.
  qint64 worstLateMs = 0, lastTick = -1;
  double ours = 1e300;
  for (int round = 0; round < 3; ++round) {
    lastTick = -1;
    ours = std::min(ours, TimedRun(host, kPages, [&](MainWindow&, qint64 now) {
                      if (lastTick >= 0) worstLateMs = std::max(worstLateMs, now - lastTick - 10);
                      lastTick = now;
                    }));
  }
  std::string urls;
  for (int page = 1; page <= kPages; ++page) {
    urls += " 'http://" + host + "/f/like/furank?kw=%61%62%63&pn=" + std::to_string(page) + "'";
  }
  const double curl =
      bench::BestSeconds(3, [&] { (void)bench::Capture("curl -s -o /dev/null" + urls); });

  // 3: output growth, sampled by the same timer. Pages past the forum's
  // last one are served page 1 again; the box's length when each 10,000th
  // name is in is known in advance, and reading the length costs nothing.
  std::vector<qsizetype> marks;
  qsizetype length = 0;
  int appended = 0;
  for (int page = 1; page <= kGrowthPages; ++page) {
    for (const std::string& name : forum::NamesOnPage(page <= kPages ? page : 1, kMembers)) {
      length += static_cast<qsizetype>(GbkToUtf16(name).size()) + 2;
      if (++appended % 10000 == 0) marks.push_back(length);
    }
  }
  std::vector<qint64> passed;
  const double growth = TimedRun(host, kGrowthPages, [&](MainWindow& window, qint64 now) {
    const qsizetype size = window.OutputText().size();
    while (passed.size() < marks.size() && size >= marks[passed.size()]) passed.push_back(now);
  });
  while (passed.size() < marks.size())
    passed.push_back(
        static_cast<qint64>(growth * 1000));  // the last ones landed after the last tick

  std::printf("| end to end, 200 pages | time | ratio |\n|---|---|---|\n");
  std::printf("| ours: run in the window | %.3f s | %.2f x curl |\n", ours, ours / curl);
  std::printf("| curl, one keep-alive connection | %.3f s | 1.00 |\n", curl);
  std::printf("\nworst event-loop lateness during the run: %lld ms (goal under 50 ms)\n",
              static_cast<long long>(worstLateMs));
  std::printf(
      "\n| output growth, %d names without line breaks | seconds for these 10,000 |\n|---|---|\n",
      kGrowthPages * forum::kMembersPerPage);
  qint64 previous = 0;
  for (std::size_t k = 0; k < passed.size(); ++k) {
    std::printf("| names %zu - %zu | %.3f |\n", k * 10000 + 1, (k + 1) * 10000,
                (passed[k] - previous) / 1000.0);
    previous = passed[k];
  }
  std::printf("(whole growth run %.2f s)\n", growth);
  bench::ResultRow("whole run of 200 pages in the window", ours, "curl fetching the same 200 URLs",
                   curl, "s");
  bench::ResultRow("worst event-loop lateness during that run", static_cast<double>(worstLateMs),
                   "goal", 50, "ms");
  if (!passed.empty()) {
    bench::ResultRow("run: last 10,000 of 50,000 names",
                     (passed.back() - (passed.size() > 1 ? passed[passed.size() - 2] : 0)) / 1000.0,
                     "its first 10,000", passed.front() / 1000.0, "s");
  }
  return 0;
}
