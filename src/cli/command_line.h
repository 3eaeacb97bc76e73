// The command line: `velkaro --forum NAME --pages N|all [options]`,
// `--help`, `--version`; every option is described once, in
// command_line_options.cpp, and `--help` lists them all. It runs the same
// extraction as the window, without a display (QCoreApplication only, no
// GUI platform plugin), and writes exactly the text the window's box would
// hold, or with --format the members as lines, CSV or JSON.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace velkaro {

enum CommandLineExit {
  kExitAllPagesFetched = 0,
  kExitSomePageFailed = 1,  // or the names could not all be written
  kExitBadArguments = 2,    // also an output file that cannot be written, or no page count
  kExitBlocked = 3,         // the forum answered with a verification page
  kExitInterrupted = 130,   // Ctrl+C; another stop signal gives 128 + its number
};

// The moments at the end of a run recorded with --db: every page is
// recorded; then the output is in place (the crawl's end comes next).
enum class CrawlEndMoment { kPagesRecorded, kOutputInPlace };

// What the build fixes for the command line. Tests shorten the page time
// limit; the program leaves it at the fetch's default.
struct CommandLineSettings {
  std::string forumHost;
  std::optional<int> pageTimeoutSeconds;
  std::optional<std::int64_t> firstRetryWaitMs;  // tests shorten the retries' waits too
  // Called at each moment a recorded run passes at its end; tests end the
  // process there. The program gives none.
  std::function<void(CrawlEndMoment)> atCrawlEnd = nullptr;
};

// Runs the command line with `settings`; returns the exit code. Makes the
// program's QCoreApplication, so none may exist yet.
int RunCommandLine(int argc, char** argv, const CommandLineSettings& settings);

}  // namespace velkaro
