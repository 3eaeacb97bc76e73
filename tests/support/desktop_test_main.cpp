// Test entry point for tests on a real X desktop (Xvfb with openbox).
//
// Started with VELKARO_DESKTOP_CRASH=abort|exit, the program is instead a
// desktop test program that crashes: it starts a desktop, writes the
// display's process ids and its folder to the file VELKARO_DESKTOP_PIDS
// names, and dies at once without its tear-down, so that a test can see
// what a crash leaves.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "support/desktop.h"
#include "support/servers.h"

namespace {

constexpr int kProbeFailed = 70;

// The crashing program; returns only when the desktop could not start.
int StartDesktopAndCrash(const std::string& how, const char* pidsFile) {
  velkaro::testing::VirtualDesktop desktop(640, 480);
  if (!desktop.IsReady() || pidsFile == nullptr) return kProbeFailed;
  {
    std::ofstream pids(pidsFile);
    pids << desktop.ServerPid() << ' ' << desktop.WindowManagerPid() << ' ' << desktop.Folder()
         << '\n';
  }
  if (how == "abort") std::abort();
  _exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* crash = std::getenv("VELKARO_DESKTOP_CRASH"))
    return StartDesktopAndCrash(crash, std::getenv("VELKARO_DESKTOP_PIDS"));
  // The window manager's log and what the window keeps go to folders of this run.
  const velkaro::testing::OwnUserFolders folders;
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new velkaro::testing::DesktopEnvironment);
  return RUN_ALL_TESTS();
}
