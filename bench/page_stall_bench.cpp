// Hostile pages against the window's thread.
//  1. The charset scan over a 600 KB page of unclosed "<meta " tags, next
//     to one case-insensitive pass over the same page looking for a word
//     it does not hold (the least any scan of the page costs).
//  2. One page of 1,000,000 names (about 36 MB) through the run in the
//     window: how late the event loop answers a 10 ms timer while that page
//     is searched, decorated and appended (the longest stall), next to the
//     goal of 100 ms, the same as for a page of the cap (big_page_bench.cpp).
#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>
#include <cstdio>

#include "gui/main_window.h"
#include "bench_support.h"
#include "platform/allocator.h"
#include "run/extraction_run.h"
#include "run/page_charset.h"
#include "support/servers.h"

using namespace velkaro;

namespace {

constexpr std::size_t kBombBytes = 600 * 1024;
constexpr int kManyNames = 1'000'000;
constexpr double kStallGoalMs = 100;
constexpr double kBombGoalMs = 50;

std::string MetaBomb() {
  std::string page;
  while (page.size() < kBombBytes) page += "<meta ";
  return page;
}

std::string PageOfManyNames() {
  std::string page = "<html><body>\n";
  page.reserve(static_cast<std::size_t>(kManyNames) * 36);
  for (int i = 0; i < kManyNames; ++i) {
    const std::string n = std::to_string(i);
    page += "<a username=\"u" + n + "\">name" + n + "</a>\n";
  }
  return page + "</body></html>\n";
}

// Runs one page in a fresh window; the worst lateness of a 10 ms timer, in ms.
qint64 WorstLatenessOfOnePage(const std::string& host, std::size_t& boxSize) {
  MainWindow window(WindowSettings{"credit", "http://example.org", {}});
  window.show();
  RunSettings settings{host, [](int& count) { count = 1; }, std::nullopt};
  window.SetExtractHandler([&] { (void)RunExtraction(window, settings); });
  QElapsedTimer clock;
  qint64 lastTick = -1, worst = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    const qint64 now = clock.elapsed();
    if (lastTick >= 0) worst = std::max(worst, now - lastTick - 10);
    lastTick = now;
  });
  ticker.start(10);
  clock.start();
  window.findChild<QPushButton*>(QStringLiteral("按钮1"))->click();
  // The stall ends when the timer gets its next turn after the page.
  QElapsedTimer settle;
  settle.start();
  while (settle.elapsed() < 50) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
  boxSize = static_cast<std::size_t>(window.OutputText().size());
  return worst;
}

}  // namespace

int main(int argc, char** argv) {
  KeepFreedMemoryForReuse();  // as the program does at start
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);

  // 1: the charset scan over the bomb.
  const std::string bomb = MetaBomb();
  const std::string header = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n";
  bool utf8 = true;
  const double scan = bench::BestSeconds(5, [&] { utf8 = DeclaresUtf8(header, bomb); });
  int found = 0;
  const double onePass = bench::BestSeconds(5, [&] { found = FindText(bomb, "charset", 1, true); });
  std::printf("| 600 KB of \"<meta \" | time |\n|---|---|\n");
  std::printf("| charset scan | %.3f ms (answer: %s) |\n", scan * 1e3, utf8 ? "UTF-8" : "GBK");
  std::printf("| one case-insensitive pass, nothing found (%d) | %.3f ms |\n", found,
              onePass * 1e3);

  // 2: the page of a million names.
  testing::NginxServer nginx("    location = /f/like/furank { try_files /many.html =404; }\n");
  nginx.Dir().Write("www/many.html", PageOfManyNames());
  const std::string host = "127.0.0.1:" + std::to_string(nginx.Port());
  std::size_t boxSize = 0;
  qint64 stall = 1LL << 40;
  for (int round = 0; round < 3; ++round)
    stall = std::min(stall, WorstLatenessOfOnePage(host, boxSize));
  std::printf(
      "\none page of %d names: longest event-loop stall %lld ms (goal at most %.0f ms); "
      "the box holds %zu characters\n",
      kManyNames, static_cast<long long>(stall), kStallGoalMs, boxSize);

  bench::ResultRow("charset scan, 600 KB of unclosed <meta tags", scan * 1e3,
                   "one case-insensitive pass over it", onePass * 1e3, "ms");
  bench::ResultRow("charset scan, 600 KB of unclosed <meta tags", scan * 1e3, "goal", kBombGoalMs,
                   "ms");
  bench::ResultRow("longest stall, one page of 1,000,000 names in the window",
                   static_cast<double>(stall), "goal", kStallGoalMs, "ms");
  return boxSize == 0;
}
