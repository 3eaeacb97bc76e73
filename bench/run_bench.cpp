// The whole road: runs of the real window against a local nginx, on the
// display QT_QPA_PLATFORM names (offscreen when unset). run-all.sh runs it
// twice: offscreen, and under bench/with-desktop.sh (Xvfb + openbox), where
// every paint also goes to an X server with a window manager, as it does
// for a user.
//  1. 400 member pages end to end, every name checked in order afterwards;
//     the pace (last 50 pages against the first 50) and how late the event
//     loop answers a 10 ms timer meanwhile. Next to two baselines from the
//     same run (see baselines.h):
//     - curl fetching the same 400 URLs on one keep-alive connection, each
//       body to /dev/null: the floor, transfer alone, nothing parsed or
//       shown; the ratio uses curl's own transfer times, its process start
//       left out as ours is;
//     - the usual Python script, requests.Session + re.findall on each
//       decoded page: what a user would otherwise run; it shows nothing.
//  2. A link with latency: nginx answering each of 100 pages after 30 ms.
//     Ours, curl and the script should all be bound by the network there.
//  3. 50,000 names (2,501 pages, no line breaks): time per 10,000 names.
// With --run-only [rounds] it does only the 400-page run of 1, ten times
// unless told, without baselines: the workload to profile. Its set-up alone
// is `--run-only 0`, to take away from counts of the whole process.
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <cstring>

#include "gui/main_window.h"
#include "baselines.h"
#include "bench_support.h"
#include "platform/allocator.h"
#include "run/extraction_run.h"
#include "slow_nginx.h"
#include "support/forum_pages.h"
#include "support/servers.h"
#include "text/code_pages.h"

using namespace velkaro;

namespace {

constexpr int kPages = 400;
constexpr int kMembers = kPages * forum::kMembersPerPage;
constexpr int kPacePages = 50;  // the pace compares the last this many pages to the first
constexpr int kRounds = 5;
constexpr int kScriptRounds = 3;  // the script takes seconds a round
constexpr int kProfileRounds = 10;
constexpr int kLatencyPages = 100;
constexpr int kLatencyMs = 30;
constexpr int kLatencyRounds = 2;
constexpr double kLatencyGoal = 1.05;  // where all are network-bound, ours should match curl
constexpr int kGrowthNames = 50'000;
constexpr int kNamesPerBlock = 10'000;
constexpr int kTickMs = 10;
const QString kForumName = QStringLiteral("李毅");

// The names a page request is answered with: the forum has pages 1 to
// kPages and an empty one after them; beyond that the server sends page 1.
std::vector<std::string> ServedNames(int page) {
  return forum::NamesOnPage(page <= kPages + 1 ? page : 1, kMembers);
}

// What the output box holds after `pages` pages with the default check
// boxes (no line break, no "@"), and its length after each page.
struct ExpectedOutput {
  QString text;
  std::vector<qsizetype> lengthAfterPage;  // [0] is 0, [p] after page p
};

ExpectedOutput Expected(int pages) {
  ExpectedOutput expected;
  expected.lengthAfterPage.push_back(0);
  for (int page = 1; page <= pages; ++page) {
    for (const std::string& name : ServedNames(page)) {
      const std::u16string shown = GbkToUtf16(name);
      expected.text += QString::fromUtf16(shown.data(), static_cast<qsizetype>(shown.size()));
      expected.text += QStringLiteral("  ");
    }
    expected.lengthAfterPage.push_back(expected.text.size());
  }
  return expected;
}

void SetForumName(MainWindow& window) {
  window.findChild<QLineEdit*>(QStringLiteral("编辑框1"))->setText(kForumName);
}

// Runs the event loop for `ms` without spinning.
void RunEventLoopFor(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// Shows the window and lets it settle on the display before the clock
// starts, as a user's click comes after the window is there.
void ShowAndSettle(MainWindow& window) {
  constexpr int kExposeLimitMs = 5000, kStepMs = 10, kSettleMs = 200;
  window.show();
  for (int waited = 0; waited < kExposeLimitMs &&
                       (window.windowHandle() == nullptr || !window.windowHandle()->isExposed());
       waited += kStepMs)
    RunEventLoopFor(kStepMs);
  RunEventLoopFor(kSettleMs);
}

struct RunTrace {
  double seconds = 0;
  qint64 worstLateMs = 0;
  // Milliseconds into the run at the first tick that saw each page's names
  // all in the box; the run's end for pages the last tick missed.
  std::vector<qint64> pageInMs;
  bool namesInOrder = false;
};

// Runs `pages` pages in a fresh window, sampling the box every 10 ms.
RunTrace TimedRun(const std::string& host, int pages, const ExpectedOutput& expected) {
  MainWindow window(WindowSettings{"credit", "http://example.org", {}});
  SetForumName(window);
  ShowAndSettle(window);
  RunSettings settings{host, [pages](int& count) { count = pages; }, std::nullopt};
  window.SetExtractHandler([&] { RunExtraction(window, settings); });

  RunTrace trace;
  QElapsedTimer clock;
  qint64 lastTick = -1;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    const qint64 now = clock.elapsed();
    if (lastTick >= 0) trace.worstLateMs = std::max(trace.worstLateMs, now - lastTick - kTickMs);
    lastTick = now;
    const qsizetype size = window.OutputText().size();  // shares the box's text: no copy
    while (static_cast<int>(trace.pageInMs.size()) < pages &&
           size >= expected.lengthAfterPage[trace.pageInMs.size() + 1])
      trace.pageInMs.push_back(now);
  });
  ticker.start(kTickMs);
  clock.start();
  window.findChild<QPushButton*>(QStringLiteral("按钮1"))->click();
  trace.seconds = clock.nsecsElapsed() / 1e9;
  ticker.stop();
  trace.pageInMs.resize(pages, static_cast<qint64>(trace.seconds * 1000));
  trace.namesInOrder = window.OutputText() == expected.text;
  return trace;
}

std::vector<std::string> PageUrls(const std::string& host, int pages) {
  MainWindow probe(WindowSettings{"credit", "http://example.org", {}});
  SetForumName(probe);
  std::vector<std::string> urls;
  for (int page = 1; page <= pages; ++page)
    urls.push_back(MemberPageUrl(host, probe.ForumName(), page));
  return urls;
}

// Seconds for the first and for the last kPacePages pages of a run.
struct Pace {
  double first = 0;
  double last = 0;
};

Pace PaceOf(const RunTrace& trace) {
  const qint64 lastStartMs = trace.pageInMs[trace.pageInMs.size() - kPacePages - 1];
  return {trace.pageInMs[kPacePages - 1] / 1000.0, trace.seconds - lastStartMs / 1000.0};
}

std::string Platform() {
  return QGuiApplication::platformName().toStdString();
}

void RequireNamesInOrder(const RunTrace& trace) {
  if (!trace.namesInOrder)
    throw bench::CheckFailed("the output box does not hold every name in order");
}

// 1: the 400-page run and its baselines.
void EndToEnd(const std::string& host, const std::string& workDir) {
  const ExpectedOutput expected = Expected(kPages);
  const std::vector<std::string> urls = PageUrls(host, kPages);
  // Ours and curl take turns, so that both meet the same load on a shared
  // machine; each keeps its best round.
  RunTrace best;
  best.seconds = 1e300;
  bench::CurlFigures curl{1e300, 1e300};
  qint64 worstLateMs = 0;
  for (int round = 0; round < kRounds; ++round) {
    RunTrace trace = TimedRun(host, kPages, expected);
    RequireNamesInOrder(trace);
    worstLateMs = std::max(worstLateMs, trace.worstLateMs);
    if (trace.seconds < best.seconds) best = std::move(trace);
    curl = bench::Best(curl, bench::MeasureCurl(workDir, urls, 1));
  }
  const double python = bench::MeasurePythonScript(
      workDir, urls, bench::ScriptWork::kFetchAndFindNames, kMembers, kScriptRounds);
  const Pace pace = PaceOf(best);

  std::printf("display: %s\n\n", Platform().c_str());
  std::printf("| end to end, %d pages (%s) | time | ours / this |\n|---|---|---|\n", kPages,
              Platform().c_str());
  std::printf("| ours: run in the window, every name checked | %.3f s | 1.00 |\n", best.seconds);
  std::printf("| curl, its transfers (the floor) | %.3f s | %.2f |\n", curl.transfers,
              best.seconds / curl.transfers);
  std::printf("| curl, whole command with its start | %.3f s | %.2f |\n", curl.wholeCommand,
              best.seconds / curl.wholeCommand);
  std::printf("| python requests.Session + re.findall | %.3f s | %.2f |\n", python,
              best.seconds / python);
  std::printf("\npace: first %d pages %.3f s, last %d pages %.3f s (sampled every %d ms)\n",
              kPacePages, pace.first, kPacePages, pace.last, kTickMs);
  std::printf("worst event-loop lateness during the runs: %lld ms (goal under 50 ms)\n",
              static_cast<long long>(worstLateMs));

  const std::string where = " (" + Platform() + ")";
  bench::ResultRow("whole run of 400 pages in the window" + where, best.seconds,
                   "curl's transfers of the same 400 URLs", curl.transfers, "s");
  bench::ResultRow("whole run of 400 pages in the window" + where, best.seconds,
                   "python requests.Session + re.findall", python, "s");
  bench::ResultRow("run: last 50 of 400 pages" + where, pace.last, "its first 50", pace.first, "s");
  bench::ResultRow("worst event-loop lateness during that run" + where,
                   static_cast<double>(worstLateMs), "goal", 50, "ms");
}

// 2: the same kind of run over a link with latency.
void OverLatency() {
  bench::SlowNginx slow(kLatencyMs);
  if (!slow.IsUp()) {
    std::printf("\n(no latency row: nginx with the echo module (%s) did not start)\n",
                bench::kEchoModulePath);
    return;
  }
  forum::WriteForum(slow.Root() + "/forum", kMembers);
  const std::string host = "127.0.0.1:" + std::to_string(slow.Port());
  const ExpectedOutput expected = Expected(kLatencyPages);
  const std::vector<std::string> urls = PageUrls(host, kLatencyPages);
  double ours = 1e300;
  bench::CurlFigures curl{1e300, 1e300};
  for (int round = 0; round < kLatencyRounds; ++round) {
    const RunTrace trace = TimedRun(host, kLatencyPages, expected);
    RequireNamesInOrder(trace);
    ours = std::min(ours, trace.seconds);
    curl = bench::Best(curl, bench::MeasureCurl(slow.Dir().Path(), urls, 1));
  }
  const double python =
      bench::MeasurePythonScript(slow.Dir().Path(), urls, bench::ScriptWork::kFetchAndFindNames,
                                 kLatencyPages * forum::kMembersPerPage, kLatencyRounds);
  const double network = kLatencyPages * kLatencyMs / 1000.0;

  std::printf(
      "\n| %d pages, each answered after %d ms (%s) | time | ours / this |\n|---|---|---|\n",
      kLatencyPages, kLatencyMs, Platform().c_str());
  std::printf("| ours: run in the window, every name checked | %.3f s | 1.00 |\n", ours);
  std::printf("| curl, its transfers | %.3f s | %.3f |\n", curl.transfers, ours / curl.transfers);
  std::printf("| python requests.Session + re.findall | %.3f s | %.3f |\n", python, ours / python);
  std::printf("| the delays alone | %.3f s | %.3f |\n", network, ours / network);
  std::printf("ours within %.2f x curl on this link: %s\n", kLatencyGoal,
              ours <= kLatencyGoal * curl.transfers ? "yes" : "no");
  const std::string what = "run of 100 pages, each after 30 ms (" + Platform() + ")";
  bench::ResultRow(what, ours, "curl's transfers, same link", curl.transfers, "s");
  bench::ResultRow(what, ours, "python requests.Session + re.findall, same link", python, "s");
}

// Pages a run needs for `names` names (page kPages + 1 is empty).
int PagesFor(int names) {
  int pages = 0;
  for (int held = 0; held < names; held += static_cast<int>(ServedNames(++pages).size())) {
  }
  return pages;
}

// 3: output growth over 50,000 names.
void Growth(const std::string& host) {
  const int pages = PagesFor(kGrowthNames);
  const ExpectedOutput expected = Expected(pages);
  const RunTrace trace = TimedRun(host, pages, expected);
  RequireNamesInOrder(trace);
  std::vector<double> blocks;
  qint64 previous = 0;
  int names = 0, blockEnd = kNamesPerBlock;
  for (int page = 1; page <= pages; ++page) {
    names += static_cast<int>(ServedNames(page).size());
    if (names >= blockEnd) {
      blocks.push_back((trace.pageInMs[page - 1] - previous) / 1000.0);
      previous = trace.pageInMs[page - 1];
      blockEnd += kNamesPerBlock;
    }
  }
  std::printf("\n| output growth, %d names without line breaks (%s) | seconds for these 10,000 |\n",
              names, Platform().c_str());
  std::printf("|---|---|\n");
  for (std::size_t k = 0; k < blocks.size(); ++k)
    std::printf("| names %zu - %zu | %.3f |\n", k * kNamesPerBlock + 1, (k + 1) * kNamesPerBlock,
                blocks[k]);
  std::printf("(whole growth run %.2f s, every name checked)\n", trace.seconds);
  if (!blocks.empty()) {
    bench::ResultRow("run: last 10,000 of 50,000 names (" + Platform() + ")", blocks.back(),
                     "its first 10,000", blocks.front(), "s");
  }
}

void ProfileWorkload(const std::string& host, int rounds) {
  const ExpectedOutput expected = Expected(kPages);
  for (int round = 0; round < rounds; ++round) {
    const RunTrace trace = TimedRun(host, kPages, expected);
    RequireNamesInOrder(trace);
    std::printf("run %d of %d pages (%s): worst event-loop lateness %lld ms, %.3f s\n", round + 1,
                kPages, Platform().c_str(), static_cast<long long>(trace.worstLateMs),
                trace.seconds);
  }
}

// Everything but the application object, so that the servers started here
// are stopped however the benchmark ends.
int RunAll(bool runOnly, int profileRounds) {
  testing::NginxServer nginx(
      "    location = /f/like/furank { try_files /forum/$arg_pn.html /forum/1.html; }\n");
  nginx.Dir().Write("www/forum/.keep", "");
  forum::WriteForum(nginx.Root() + "/forum", kMembers);
  const std::string host = "127.0.0.1:" + std::to_string(nginx.Port());

  if (runOnly) {
    ProfileWorkload(host, profileRounds);
    return 0;
  }
  EndToEnd(host, nginx.Dir().Path());
  OverLatency();
  Growth(host);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  KeepFreedMemoryForReuse();  // as the program does at start
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  const bool runOnly = argc > 1 && std::strcmp(argv[1], "--run-only") == 0;
  const int profileRounds = runOnly && argc > 2 ? std::atoi(argv[2]) : kProfileRounds;
  QApplication app(argc, argv);
  return bench::RunChecked([&] { return RunAll(runOnly, profileRounds); });
}
