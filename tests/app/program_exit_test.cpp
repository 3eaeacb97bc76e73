/*
 * Starts the exit probe as a child process against a server that never answers, then judges it by
 * its exit status, its running time and the requests the server saw.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/uptime.h"
#include "support/servers.h"

namespace velkaro {
namespace {

// Runs the probe against `host`; its exit status, or -1 when it had to be killed.
int RunProbe(const std::string& host, std::int64_t& elapsedMs) {
  const std::int64_t start = UptimeMs();
  pid_t pid = fork();
  if (pid == 0) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    execl(VELKARO_EXIT_PROBE, VELKARO_EXIT_PROBE, host.c_str(), nullptr);
    // Reached only when execl fails; _exit leaves the parent's exit handlers, copied by the fork,
    // unrun.
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (UptimeMs() - start > 15000) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  elapsedMs = UptimeMs() - start;
  // A death by signal becomes 128 plus its number, so SIGSEGV (11) gives 139 and cannot pass for
  // exit code 0.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(ProgramExitTest, ClosingDuringARequestEndsWithExitCodeZero) {
  testing::CaptureServer silent([](const std::string&) { return testing::CannedReply{"", -1}; });
  std::int64_t elapsed = 0;
  EXPECT_EQ(RunProbe("127.0.0.1:" + std::to_string(silent.Port()), elapsed), 0);
  EXPECT_LT(elapsed, 5000);
  EXPECT_EQ(silent.Requests().size(), 1u) << "something was fetched after the window closed";
}

}  // namespace
}  // namespace velkaro
