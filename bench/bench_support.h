// Small helpers shared by the benchmarks: timing, temp files, running a
// baseline command and checking what it printed, and the result rows that
// run-all.sh collects into bench/RESULTS.md.
#pragma once

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>

namespace velkaro::bench {

// Best wall time of `rounds` runs of `work`, in seconds.
inline double BestSeconds(int rounds, const std::function<void()>& work) {
  double best = 1e300;
  for (int i = 0; i < rounds; ++i) {
    auto start = std::chrono::steady_clock::now();
    work();
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
  }
  return best;
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// What a shell command printed on its standard output, and how it ended.
struct CommandResult {
  std::string output;
  int exitStatus = -1;  // -1 when it could not be started or did not exit
};

// Runs a shell command; its standard error goes where ours goes.
inline CommandResult RunCommand(const std::string& command) {
  CommandResult result;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) result.output.append(buffer, n);
  const int status = pclose(pipe);
  if (status != -1 && WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  return result;
}

// Runs a shell command and returns what it printed.
inline std::string Capture(const std::string& command) {
  return RunCommand(command).output;
}

// A check of the work measured failed. Thrown, not exited on, so that the
// servers a benchmark started are stopped on the way out.
struct CheckFailed : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Ends the benchmark when a baseline did not do what it stands for: a figure
// next to a wrong baseline is worse than no figure.
inline void RequireBaseline(bool ok, const std::string& what) {
  if (!ok) throw CheckFailed("baseline check failed: " + what);
}

// Runs a benchmark's body; a failed check becomes a message and exit status 1.
inline int RunChecked(const std::function<int()>& body) {
  try {
    return body();
  } catch (const CheckFailed& failed) {
    std::fprintf(stderr, "%s\n", failed.what());
    return EXIT_FAILURE;
  }
}

// One row of bench/RESULTS.md (collected by run-all.sh): a figure next to
// its baseline from the same run, and their ratio.
inline void ResultRow(const std::string& what, double ours, const std::string& baselineName,
                      double baseline, const std::string& unit) {
  std::printf("@@ | %s | %.3f %s | %s | %.3f %s | %.2f |\n", what.c_str(), ours, unit.c_str(),
              baselineName.c_str(), baseline, unit.c_str(), baseline != 0 ? ours / baseline : 0.0);
}

}  // namespace velkaro::bench
