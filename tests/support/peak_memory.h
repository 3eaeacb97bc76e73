// The peak resident memory of the test process, measured from a point the
// test chooses: for bounds on what one operation holds at its worst.
#pragma once

#include <fstream>
#include <string>

namespace velkaro::testing {

// Starts a new peak at the memory resident now (Linux: clear_refs "5").
inline void ResetPeakResident() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

// The highest resident memory in KB since the last reset (VmHWM); 0 when
// it cannot be read.
inline long PeakResidentKb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

}  // namespace velkaro::testing
