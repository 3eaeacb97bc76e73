#include "support/desktop.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

extern char** environ;

namespace velkaro::testing {
namespace {

constexpr std::chrono::milliseconds kStartLimit{10000};
constexpr std::chrono::milliseconds kReadyCheck{10};

// Starts `argv` with `extraEnvironment` added to ours; -1 when it cannot be started.
pid_t Spawn(std::vector<std::string> argv, const std::vector<std::string>& extraEnvironment = {}) {
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  std::vector<std::string> environment(extraEnvironment);
  for (char** e = environ; *e != nullptr; ++e) environment.emplace_back(*e);
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), envp.data()) != 0) return -1;
  return pid;
}

// Ends a process this object started; never signals anything else.
void Stop(pid_t& pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  pid = -1;
}

bool HasEnded(pid_t pid) {
  return waitpid(pid, nullptr, WNOHANG) == pid;
}

// Reads what Xvfb writes to -displayfd: the display number and a line break.
std::string ReadDisplayNumber(int fd) {
  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd watch{fd, POLLIN, 0};
    if (poll(&watch, 1, static_cast<int>(kReadyCheck.count())) <= 0) continue;
    char c;
    if (read(fd, &c, 1) != 1) break;
    if (c == '\n') return number;
    number += c;
  }
  return {};
}

}  // namespace

VirtualDesktop::VirtualDesktop(int width, int height) {
  StartServer(width, height);
  if (!display_.empty()) StartWindowManager();
}

VirtualDesktop::~VirtualDesktop() {
  Stop(windowManager_);
  Stop(server_);
  if (!readyFile_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(readyFile_).parent_path(), ignored);
  }
}

void VirtualDesktop::StartServer(int width, int height) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) {
    failure_ = "no pipe for Xvfb's display number";
    return;
  }
  fcntl(pipeEnds[0], F_SETFD, FD_CLOEXEC);
  server_ =
      Spawn({"Xvfb", "-displayfd", std::to_string(pipeEnds[1]), "-screen", "0",
             std::to_string(width) + "x" + std::to_string(height) + "x24", "-nolisten", "tcp"});
  close(pipeEnds[1]);
  const std::string number = server_ > 0 ? ReadDisplayNumber(pipeEnds[0]) : std::string();
  close(pipeEnds[0]);
  if (number.empty()) {
    failure_ = "Xvfb did not start (is the xvfb package installed?)";
    return;
  }
  display_ = ":" + number;
}

void VirtualDesktop::StartWindowManager() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "velkaro-desktop-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    failure_ = "no temporary folder";
    return;
  }
  readyFile_ = pattern + "/ready";
  // openbox runs its start-up command once it manages the screen.
  windowManager_ = Spawn({"openbox", "--sm-disable", "--startup", "touch " + readyFile_},
                         {"DISPLAY=" + display_});
  const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
  while (windowManager_ > 0 && std::chrono::steady_clock::now() < deadline) {
    if (std::filesystem::exists(readyFile_)) {
      ready_ = true;
      return;
    }
    if (HasEnded(windowManager_)) {
      windowManager_ = -1;
      break;
    }
    std::this_thread::sleep_for(kReadyCheck);
  }
  failure_ = "openbox did not start (is the openbox package installed?)";
}

DesktopEnvironment::DesktopEnvironment() = default;
DesktopEnvironment::~DesktopEnvironment() = default;

void DesktopEnvironment::SetUp() {
  constexpr int kScreenWidth = 1024;
  constexpr int kScreenHeight = 768;
  desktop_ = std::make_unique<VirtualDesktop>(kScreenWidth, kScreenHeight);
  ASSERT_TRUE(desktop_->IsReady()) << desktop_->Failure();
  qputenv("DISPLAY", desktop_->Display().c_str());
  qputenv("QT_QPA_PLATFORM", "xcb");
  static int argc = 1;
  static char name[] = "desktop_tests";
  static char* argv[] = {name, nullptr};
  app_ = std::make_unique<QApplication>(argc, argv);
}

void DesktopEnvironment::TearDown() {
  // The application's connection goes before the display it talks to.
  app_.reset();
  desktop_.reset();
}

}  // namespace velkaro::testing
