// What a desktop test program that crashes leaves behind: nothing. Its Xvfb
// and openbox end with it, and they never held its output, so a runner that
// reads that output to its end (ctest does) is not kept waiting.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace velkaro {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr milliseconds kProbeLimit{30000};  // the crashing program starts a whole desktop
constexpr milliseconds kCleanUpLimit{5000};  // what "fails in seconds" allows
constexpr milliseconds kPoll{20};

// Runs this test program as a crashing desktop program (see
// desktop_test_main.cpp) with its standard output and error on `output`.
pid_t StartCrashingProgram(const std::string& how, const std::string& pidsFile, int output) {
  std::vector<std::string> environment{"VELKARO_DESKTOP_CRASH=" + how,
                                       "VELKARO_DESKTOP_PIDS=" + pidsFile};
  for (char** e = environ; *e != nullptr; ++e) environment.emplace_back(*e);
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  char* argv[] = {self.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output, STDERR_FILENO);
  pid_t pid = -1;
  if (posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Whether reading `fd` reaches its end (every writer gone) before `deadline`.
bool OutputEndsBefore(int fd, steady_clock::time_point deadline) {
  char buffer[4096];
  while (steady_clock::now() < deadline) {
    pollfd watch{fd, POLLIN, 0};
    if (poll(&watch, 1, static_cast<int>(kPoll.count())) <= 0) continue;
    if (read(fd, buffer, sizeof buffer) == 0) return true;
  }
  return false;
}

// Whether the child `pid` (ours: adopted as a subreaper) ended before `deadline`.
bool EndsBefore(pid_t pid, steady_clock::time_point deadline) {
  while (steady_clock::now() < deadline) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return true;
    std::this_thread::sleep_for(kPoll);
  }
  return false;
}

class CrashedDesktopTest : public ::testing::TestWithParam<std::string> {
 protected:
  // The orphans of the crashing program come to this process, so that it
  // can see them end (and end them itself when they do not).
  void SetUp() override { ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0); }
  void TearDown() override { prctl(PR_SET_CHILD_SUBREAPER, 0); }
};

TEST_P(CrashedDesktopTest, ItsDisplayEndsWithItAndHoldsNoneOfItsOutput) {
  char folder[] = "/tmp/velkaro-crash-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string pidsFile = std::string(folder) + "/pids";
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
  const pid_t program = StartCrashingProgram(GetParam(), pidsFile, ends[1]);
  close(ends[1]);
  ASSERT_GT(program, 0);
  int status = 0;
  const auto probeDeadline = steady_clock::now() + kProbeLimit;
  while (waitpid(program, &status, WNOHANG) != program && steady_clock::now() < probeDeadline)
    std::this_thread::sleep_for(kPoll);
  pid_t server = -1, windowManager = -1;
  std::string desktopFolder;
  std::ifstream(pidsFile) >> server >> windowManager >> desktopFolder;
  std::filesystem::remove_all(folder);
  if (desktopFolder.find("velkaro-desktop-") != std::string::npos)
    std::filesystem::remove_all(desktopFolder);  // the log a crash leaves behind
  ASSERT_GT(server, 0) << "the crashing program did not start its desktop";
  ASSERT_GT(windowManager, 0);
  ASSERT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  const auto deadline = steady_clock::now() + kCleanUpLimit;
  EXPECT_TRUE(OutputEndsBefore(ends[0], deadline))
      << "the display still holds the crashed program's output";
  close(ends[0]);
  for (const pid_t pid : {server, windowManager}) {
    const bool ended = EndsBefore(pid, deadline);
    EXPECT_TRUE(ended) << "process " << pid << " outlived the crashed program";
    if (!ended) {
      kill(pid, SIGKILL);  // an adopted child of this test: reaped here
      waitpid(pid, nullptr, 0);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Ways, CrashedDesktopTest, ::testing::Values("abort", "exit"),
                         [](const auto& info) { return info.param == "abort" ? "Abort" : "Exit"; });

}  // namespace
}  // namespace velkaro
