// The largest page there can be: a member page as large as the body cap
// (256 MiB of 28-byte member rows, 9,586,980 names), answered by local
// nginx behind a 302 as a forum may answer, through the real program. Each
// run is a child process of this benchmark (the benchmark itself, started
// again in a mode of its own), so every peak is that run's alone.
//  1. The command line, names to a file: peak resident memory above that of
//     the same command over one ordinary member page (the program's usual
//     memory), as a multiple of the cap (goal: at most 2). Then Ctrl+C
//     (SIGINT) at a quarter, half and three quarters of the time the page
//     took after nginx had sent it: the longest time from the signal to the
//     program's exit (goal: 1 s).
//  2. The window (offscreen): the longest gap between two ticks of a 10 ms
//     timer while the page runs, next to the same for an ordinary page and
//     to the goal of 100 ms; the peak resident memory above the start, and
//     what is still held after the page, each less what the output box keeps
//     (its text in UTF-16 and its line table: the page is meant to fill it);
//     and 停止提取 at the same three points: the longest time from it to the
//     run's end (goal: 1 s).
// BIG_PAGE_MIB (default 256) makes the page smaller for a quick look; the
// cap is lowered to the page's size then, so the ratios keep their meaning.
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include <signal.h>

#include "bench_support.h"
#include "cli/command_line.h"
#include "gui/main_window.h"
#include "gui/widgets/output_text_box.h"
#include "platform/allocator.h"
#include "run/extraction_run.h"
#include "support/forum_pages.h"
#include "support/member_lines_page.h"
#include "support/peak_memory.h"
#include "support/process_stats.h"
#include "support/servers.h"
#include "web/request_worker.h"

using namespace velkaro;

namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr int kTickMs = 10;
constexpr int kPollMs = 2;
constexpr int kChildLimitMs = 300'000;
constexpr double kMemoryGoal = 2.0;  // times the cap
constexpr double kGapGoalMs = 100;
constexpr double kStopGoalMs = 1000;
// Where the stops come: these shares of the time the page took after it was sent.
constexpr double kStopShares[] = {0.25, 0.5, 0.75};
constexpr char kCapVariable[] = "VELKARO_BENCH_BODY_CAP";
// The forum names choose the page: nginx answers the member page with a
// 302 to the same page marked served, and serves that from /<name>.html
// (a 302 away from the member page would be a failed page). The name
// travels percent-encoded byte by byte, and so does the 302's target; the
// page is there under both spellings.
constexpr char kBigForum[] = "big";
constexpr char kBigPageInLog[] = "kw=%62%69%67&served=1";
constexpr char kForumConfig[] =
    "    location = /f/like/furank {\n"
    "      if ($arg_served = \"\") { return 302 /f/like/furank?kw=$arg_kw&served=1; }\n"
    "      rewrite ^ /$arg_kw.html last;\n"
    "    }\n";

// The byte-by-byte percent-encoding of `name`, as the run sends it.
std::string PercentEncoded(const std::string& name) {
  std::string encoded;
  for (const unsigned char c : name) {
    char part[4];
    std::snprintf(part, sizeof part, "%%%02X", c);
    encoded += part;
  }
  return encoded;
}
constexpr char kSmallForum[] = "small";

using Clock = std::chrono::steady_clock;

double MsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

double MsSince(Clock::time_point start) {
  return MsBetween(start, Clock::now());
}

double Mib(double kb) {
  return kb / 1024.0;
}

std::size_t PageBytes() {
  const char* mib = std::getenv("BIG_PAGE_MIB");
  return (mib != nullptr && *mib != '\0' ? std::strtoul(mib, nullptr, 10) : 256) * kMiB;
}

void ApplyCapFromEnvironment() {
  if (const char* cap = std::getenv(kCapVariable)) SetBodyCapForTests(std::strtoul(cap, nullptr, 10));
}

// How many times the access log at `path` shows the big page sent.
int BigPagesSent(const std::string& path) {
  std::ifstream log(path);
  int sent = 0;
  for (std::string line; std::getline(log, line);) sent += line.find(kBigPageInLog) != std::string::npos;
  return sent;
}

// Watches one run from beside it: notes when nginx has sent the big page,
// and asks for a stop `stopAfterMs` after that. Poll() is called every few
// milliseconds until the run ends.
class RunWatch {
 public:
  RunWatch(std::string accessLog, std::optional<double> stopAfterMs)
      : accessLog_(std::move(accessLog)),
        stopAfterMs_(stopAfterMs),
        sentBefore_(BigPagesSent(accessLog_)) {}

  // True when the stop is due now (once).
  bool Poll() {
    if (!sentAt_ && BigPagesSent(accessLog_) > sentBefore_) sentAt_ = Clock::now();
    if (!sentAt_ || !stopAfterMs_ || stopAt_ || MsSince(*sentAt_) < *stopAfterMs_) return false;
    stopAt_ = Clock::now();
    return true;
  }
  // From the page sent to `end`; -1 when it was never sent.
  double AfterSentMs(Clock::time_point end) const { return sentAt_ ? MsBetween(*sentAt_, end) : -1; }
  // From the stop to `end`; -1 without a stop before it.
  double StopMs(Clock::time_point end) const {
    return stopAt_ && *stopAt_ < end ? MsBetween(*stopAt_, end) : -1;
  }

 private:
  std::string accessLog_;
  std::optional<double> stopAfterMs_;
  int sentBefore_;  // by earlier runs
  std::optional<Clock::time_point> sentAt_, stopAt_;
};

// ---- child: the window ------------------------------------------------------

// What one page in the window measured; the child prints it as one line.
struct WindowFigures {
  double longestGapMs = 0;
  double runMs = 0;
  double afterSentMs = -1;
  double stopMs = -1;
  long baseKb = 0, peakKb = 0, afterKb = 0;
  long long boxChars = 0, boxBytes = 0;
};

void SettleFor(int ms) {
  QElapsedTimer settle;
  settle.start();
  while (settle.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// --window HOST FORUM ACCESS_LOG STOP_AFTER_MS (-1: no stop)
int WindowChild(char** argv) {
  const std::string host = argv[0], forum = argv[1], accessLog = argv[2];
  const double stopAfter = std::strtod(argv[3], nullptr);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  int argc = 1;
  char name[] = "bench_big_page";
  char* args[] = {name, nullptr};
  QApplication app(argc, args);
  KeepFreedMemoryForReuse();  // as the program does at start
  ApplyCapFromEnvironment();
  MainWindow window(WindowSettings{"credit", "http://example.org", {}});
  window.findChild<QLineEdit*>(QStringLiteral("编辑框1"))->setText(QString::fromStdString(forum));
  window.show();
  SettleFor(200);

  // The watch runs on a thread of its own: the window's thread may be held.
  // Its stop goes through the event loop, as a click on 停止提取 does.
  RunWatch watch(accessLog, stopAfter >= 0 ? std::optional<double>(stopAfter) : std::nullopt);
  std::atomic<bool> runEnded{false};
  std::thread watcher([&] {
    while (!runEnded) {
      if (watch.Poll())
        QMetaObject::invokeMethod(&window, [&window] { window.StopRuns(); }, Qt::QueuedConnection);
      std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    }
  });
  WindowFigures figures;
  Clock::time_point lastTick = Clock::now();
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    figures.longestGapMs = std::max(figures.longestGapMs, MsSince(lastTick));
    lastTick = Clock::now();
    ++ticks;
  });
  figures.baseKb = testing::ResidentKb();
  testing::ResetPeakResident();
  ticker.start(kTickMs);
  lastTick = Clock::now();
  const Clock::time_point start = Clock::now();
  (void)RunExtraction(window, RunSettings{host, [](int& count) { count = 1; }, std::nullopt});
  const Clock::time_point end = Clock::now();
  runEnded = true;
  watcher.join();
  // The tick after the run's last step closes the last gap.
  for (const int ticksAtEnd = ticks; ticks == ticksAtEnd;)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  ticker.stop();
  figures.peakKb = testing::PeakResidentKb();
  figures.runMs = MsBetween(start, end);
  figures.afterSentMs = watch.AfterSentMs(end);
  figures.stopMs = watch.StopMs(end);
  SettleFor(300);
  figures.afterKb = testing::ResidentKb();
  const QString text = window.OutputText();
  figures.boxChars = text.size();
  // Reserved room the box has not written is never touched, so it takes no
  // resident memory: its text counts by its length.
  figures.boxBytes =
      static_cast<long long>(text.size()) * 2 +
      static_cast<long long>(window.findChild<OutputTextBox*>()->LineCount()) * 4;
  std::printf("window %.1f %.1f %.1f %.1f %ld %ld %ld %lld %lld\n", figures.longestGapMs,
              figures.runMs, figures.afterSentMs, figures.stopMs, figures.baseKb, figures.peakKb,
              figures.afterKb, figures.boxChars, figures.boxBytes);
  return 0;
}

// ---- parent -----------------------------------------------------------------

std::string Self() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) throw bench::CheckFailed("cannot find this program");
  return std::string(path, static_cast<std::size_t>(n));
}

// Says on standard error what runs next.
void Step(const std::string& what) {
  std::fprintf(stderr, "bench_big_page: %s\n", what.c_str());
}

struct CliFigures {
  int exitCode = -1;
  long peakKb = 0;
  double runMs = 0;
  double afterSentMs = -1;
  double stopMs = -1;  // from Ctrl+C to the exit
};

// Runs the command line over `forum` in a child, names to `output`.
CliFigures RunCli(const std::string& host, const std::string& forum, const std::string& output,
                  const std::string& accessLog, std::optional<double> stopAfterMs = std::nullopt) {
  testing::ChildProcess child({Self(), "--cli", host, "--forum", forum, "--pages", "1",
                               "--encoding", "gbk", "--output", output});
  if (!child.Started()) throw bench::CheckFailed("cannot start the command line");
  const Clock::time_point start = Clock::now();
  RunWatch watch(accessLog, stopAfterMs);
  while (!child.HasExited()) {
    if (watch.Poll()) child.Signal(SIGINT);
    if (MsSince(start) > kChildLimitMs) throw bench::CheckFailed("the command line did not end");
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
  }
  const Clock::time_point end = Clock::now();
  return CliFigures{*child.WaitForExit({}), child.PeakResidentKb(), MsBetween(start, end),
                    watch.AfterSentMs(end), watch.StopMs(end)};
}

WindowFigures RunWindow(const std::string& host, const std::string& forum,
                        const testing::NginxServer& nginx, double stopAfterMs = -1) {
  const std::string out = nginx.Dir().Path() + "/window.txt";
  const std::string command = "'" + Self() + "' --window " + host + " " + forum + " '" +
                              nginx.Dir().Path() + "/access.log' " + std::to_string(stopAfterMs) +
                              " >'" + out + "'";
  if (std::system(command.c_str()) != 0) throw bench::CheckFailed("the window run failed");
  WindowFigures f;
  std::ifstream in(out);
  std::string word;
  in >> word >> f.longestGapMs >> f.runMs >> f.afterSentMs >> f.stopMs >> f.baseKb >> f.peakKb >>
      f.afterKb >> f.boxChars >> f.boxBytes;
  if (word != "window") throw bench::CheckFailed("the window run printed nothing");
  return f;
}

// What the box holds for `rows` names without decoration, in UTF-16
// units: "甲" is one unit, and two bytes in GBK.
long long ExpectedChars(std::size_t rows) {
  long long chars = 0;
  for (std::size_t i = 0; i < rows; ++i) chars += (i % 4 == 0 ? 6 : 7) + 2;
  return chars;
}

// What the file holds for them in GBK: seven bytes a name and two spaces.
long long ExpectedGbkBytes(std::size_t rows) {
  return static_cast<long long>(rows) * 9;
}

long long FileSize(const std::string& path) {
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  return static_cast<long long>(file.tellg());
}

// The longest of `stop(ms)` over the stop points of a run that took
// `afterSentMs` after the page was sent; -1 counts as none.
template <typename Stop>
double LongestStop(double afterSentMs, Stop stop, std::string& each) {
  double longest = -1;
  for (double share : kStopShares) {
    const double ms = stop(afterSentMs * share);
    longest = std::max(longest, ms);
    char text[64];
    std::snprintf(text, sizeof text, "%s%.0f ms at %.0f %%", each.empty() ? "" : ", ", ms,
                  share * 100);
    each += text;
  }
  return longest;
}

int Parent() {
  const std::size_t pageBytes = PageBytes();
  const std::size_t rows = forum::MemberLineCount(pageBytes);
  if (pageBytes != kBodyCapBytes) setenv(kCapVariable, std::to_string(pageBytes).c_str(), 1);
  const double capMib = static_cast<double>(pageBytes) / static_cast<double>(kMiB);

  Step("writing the page");
  testing::NginxServer nginx(kForumConfig);
  nginx.Dir().Write(std::string("www/") + kSmallForum + ".html",
                    forum::MemberPage(forum::NamesOnPage(1, forum::kMembersPerPage)));
  forum::WriteMemberLinesPage(nginx.Root() + "/" + kBigForum + ".html", pageBytes);
  for (const std::string name : {kSmallForum, kBigForum})
    std::filesystem::create_symlink(name + ".html",
                                    nginx.Root() + "/" + PercentEncoded(name) + ".html");
  const std::string host = "127.0.0.1:" + std::to_string(nginx.Port());
  const std::string output = nginx.Dir().Path() + "/names.txt";
  const std::string accessLog = nginx.Dir().Path() + "/access.log";

  Step("command line");
  const CliFigures small = RunCli(host, kSmallForum, output, accessLog);
  const CliFigures big = RunCli(host, kBigForum, output, accessLog);
  bench::RequireBaseline(small.exitCode == 0 && big.exitCode == 0, "both runs fetched their page");
  const long long writtenBytes = FileSize(output);
  const bool allNames = writtenBytes == ExpectedGbkBytes(rows);
  Step("command line, stopped");
  std::string cliStops;
  const double cliStop = LongestStop(
      big.afterSentMs,
      [&](double after) { return RunCli(host, kBigForum, output, accessLog, after).stopMs; },
      cliStops);
  const double cliAbove = Mib(static_cast<double>(big.peakKb - small.peakKb));

  Step("window");
  const WindowFigures ordinary = RunWindow(host, kSmallForum, nginx);
  const WindowFigures window = RunWindow(host, kBigForum, nginx);
  const bool boxWhole = window.boxChars == ExpectedChars(rows);
  Step("window, stopped");
  std::string windowStops;
  const double windowStop = LongestStop(
      window.afterSentMs, [&](double after) { return RunWindow(host, kBigForum, nginx, after).stopMs; },
      windowStops);
  const double boxMib = static_cast<double>(window.boxBytes) / static_cast<double>(kMiB);
  const double windowPeak = Mib(static_cast<double>(window.peakKb - window.baseKb)) - boxMib;
  const double windowAfter = Mib(static_cast<double>(window.afterKb - window.baseKb)) - boxMib;

  std::printf("page: %zu bytes (%.0f MiB, the cap), %zu names, behind a 302\n\n", pageBytes,
              capMib, rows);
  std::printf("| command line, names to a file | figure |\n|---|---|\n");
  std::printf("| peak resident, one ordinary page | %.0f MiB |\n", Mib(small.peakKb));
  std::printf("| peak resident, the big page | %.0f MiB |\n", Mib(big.peakKb));
  std::printf("| above the ordinary page's | %.0f MiB = %.2f x the cap |\n", cliAbove,
              cliAbove / capMib);
  std::printf("| whole run / after the page was sent | %.2f s / %.2f s |\n", big.runMs / 1000,
              big.afterSentMs / 1000);
  std::printf("| every name written | %s (%lld bytes) |\n", allNames ? "yes" : "NO", writtenBytes);
  std::printf("| Ctrl+C to exit | %s |\n\n", cliStops.c_str());
  std::printf("| window (offscreen) | ordinary page | big page |\n|---|---|---|\n");
  std::printf("| longest gap between 10 ms ticks | %.0f ms | %.0f ms |\n", ordinary.longestGapMs,
              window.longestGapMs);
  std::printf("| whole run / after the page was sent | %.2f s | %.2f s / %.2f s |\n",
              ordinary.runMs / 1000, window.runMs / 1000, window.afterSentMs / 1000);
  std::printf("| peak resident above the start | %.0f MiB | %.0f MiB |\n",
              Mib(static_cast<double>(ordinary.peakKb - ordinary.baseKb)),
              Mib(static_cast<double>(window.peakKb - window.baseKb)));
  std::printf("| held after the page | %.0f MiB | %.0f MiB |\n",
              Mib(static_cast<double>(ordinary.afterKb - ordinary.baseKb)),
              Mib(static_cast<double>(window.afterKb - window.baseKb)));
  std::printf("| the box: characters; its text and line table in memory | %lld | %lld; %.0f MiB |\n",
              ordinary.boxChars, window.boxChars, boxMib);
  std::printf("| every name in the box | | %s |\n", boxWhole ? "yes" : "NO");
  std::printf("| 停止提取 to the run's end | | %s |\n", windowStops.c_str());
  std::printf("\n(-1 ms: the run had ended before the stop.) The window's memory rows below "
              "leave the box's text and line table out.\n");
  std::printf("Goals: memory at most %.0f x the cap, gap at most %.0f ms, stop within %.0f ms.\n",
              kMemoryGoal, kGapGoalMs, kStopGoalMs);

  bench::ResultRow("big page, command line: peak memory above an ordinary page's run", cliAbove,
                   "the body cap", capMib, "MiB");
  bench::ResultRow("big page in the window: peak memory above the start, box left out", windowPeak,
                   "the body cap", capMib, "MiB");
  bench::ResultRow("big page in the window: memory held after the page, box left out", windowAfter,
                   "the body cap", capMib, "MiB");
  bench::ResultRow("big page in the window: longest event-loop gap", window.longestGapMs,
                   "an ordinary page", ordinary.longestGapMs, "ms");
  bench::ResultRow("big page in the window: longest event-loop gap", window.longestGapMs, "goal",
                   kGapGoalMs, "ms");
  bench::ResultRow("big page in the window: 停止提取 to the run's end (longest of 3)", windowStop,
                   "goal", kStopGoalMs, "ms");
  bench::ResultRow("big page, command line: Ctrl+C to exit (longest of 3)", cliStop, "goal",
                   kStopGoalMs, "ms");
  return allNames && boxWhole ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "--cli") == 0) {
    KeepFreedMemoryForReuse();  // as the program does at start
    ApplyCapFromEnvironment();
    std::vector<char*> arguments{argv[0]};
    arguments.insert(arguments.end(), argv + 3, argv + argc);
    arguments.push_back(nullptr);
    return RunCommandLine(argc - 2, arguments.data(), CommandLineSettings{argv[2], std::nullopt, std::nullopt});
  }
  if (argc == 6 && std::strcmp(argv[1], "--window") == 0) return WindowChild(argv + 2);
  return bench::RunChecked(Parent);
}
