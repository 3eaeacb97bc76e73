// Small helpers shared by the benchmarks: timing, temp files, and running a
// baseline command whose own timing is read from its output.
#pragma once

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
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

// Runs a shell command and returns what it printed.
inline std::string Capture(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

}  // namespace velkaro::bench

namespace velkaro::bench {

// One row of bench/RESULTS.md (collected by run-all.sh): a figure next to
// its baseline from the same run, and their ratio.
inline void ResultRow(const std::string& what, double ours, const std::string& baselineName,
                      double baseline, const std::string& unit) {
  std::printf("@@ | %s | %.3f %s | %s | %.3f %s | %.2f |\n", what.c_str(), ours, unit.c_str(),
              baselineName.c_str(), baseline, unit.c_str(), baseline != 0 ? ours / baseline : 0.0);
}

}  // namespace velkaro::bench
