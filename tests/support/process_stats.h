// What the test process holds right now, for leak checks.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <fstream>

namespace velkaro::testing {

// Sanitizer runtimes hold freed memory back (quarantine, shadow memory), so
// in such builds resident memory says nothing about leaks; LeakSanitizer
// checks those instead.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kResidentMemoryTellsLeaks = false;
#else
inline constexpr bool kResidentMemoryTellsLeaks = true;
#endif

// Threads of this process.
inline int ThreadCount() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(dir)) count += entry->d_name[0] != '.';
    closedir(dir);
  }
  return count;
}

// Resident memory of this process in KB.
inline long ResidentKb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

}  // namespace velkaro::testing
