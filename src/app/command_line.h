// The command line: `velkaro --forum NAME --pages N [--at] [--line-break]
// [--output FILE] [--encoding utf-8|gbk]`, `--help`, `--version`. It runs
// the same extraction as the window, without a display (QCoreApplication
// only, no GUI platform plugin), and writes exactly the text the window's
// box would hold.
#pragma once

#include <string>

namespace velkaro {

enum CommandLineExit {
  kExitAllPagesFetched = 0,
  kExitSomePageFailed = 1,  // or the names could not all be written
  kExitBadArguments = 2,    // also an output file that cannot be written
  kExitInterrupted = 130,   // Ctrl+C or SIGTERM
};

// Runs the command line against `forumHost`; returns the exit code. Makes
// the program's QCoreApplication, so none may exist yet.
int RunCommandLine(int argc, char** argv, const std::string& forumHost);

}  // namespace velkaro
