// The program's command line pointed at a given forum host:
// command_line_probe HOST [velkaro's arguments...]
// VELKARO_PROBE_PAGE_TIMEOUT (seconds) shortens the page time limit and
// VELKARO_PROBE_BODY_CAP (bytes) the body cap, for tests of those failures;
// VELKARO_PROBE_FIRST_RETRY_WAIT_MS shortens the waits before retries;
// VELKARO_PROBE_HOLD_AT (pages-recorded or output-in-place) holds a run
// recorded with --db at that moment of its end, after making the file
// VELKARO_PROBE_HOLD_FILE, until the test kills it.
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "platform/allocator.h"
#include "web/request_worker.h"

namespace {

std::optional<long> FromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::strtol(value, nullptr, 10);
}

// Holds the process for ever at `moment` when VELKARO_PROBE_HOLD_AT names it.
void HoldAt(velkaro::CrawlEndMoment moment) {
  const char* at = std::getenv("VELKARO_PROBE_HOLD_AT");
  const char* file = std::getenv("VELKARO_PROBE_HOLD_FILE");
  if (at == nullptr || file == nullptr) return;
  const std::string wanted =
      moment == velkaro::CrawlEndMoment::kPagesRecorded ? "pages-recorded" : "output-in-place";
  if (wanted != at) return;
  std::ofstream(file) << "held\n";
  for (;;) pause();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 64;
  velkaro::KeepFreedMemoryForReuse();  // as the program does at start
  std::vector<char*> arguments{argv[0]};
  arguments.insert(arguments.end(), argv + 2, argv + argc);
  arguments.push_back(nullptr);
  velkaro::CommandLineSettings settings{argv[1], std::nullopt, std::nullopt};
  if (const auto seconds = FromEnvironment("VELKARO_PROBE_PAGE_TIMEOUT"))
    settings.pageTimeoutSeconds = static_cast<int>(*seconds);
  if (const auto ms = FromEnvironment("VELKARO_PROBE_FIRST_RETRY_WAIT_MS"))
    settings.firstRetryWaitMs = *ms;
  if (const auto bytes = FromEnvironment("VELKARO_PROBE_BODY_CAP"))
    velkaro::SetBodyCapForTests(static_cast<std::size_t>(*bytes));
  settings.atCrawlEnd = HoldAt;
  return velkaro::RunCommandLine(argc - 1, arguments.data(), settings);
}
