#include "support/desktop.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

extern char** environ;

namespace velkaro::testing {
namespace {

constexpr std::chrono::milliseconds kStartLimit{10000};
constexpr std::chrono::milliseconds kReadyCheck{10};
constexpr std::size_t kLogTailBytes = 2000;  // of the display's log, in a failure

// Where PATH finds `program`; `program` itself when it holds a '/', empty
// when PATH has no such program.
std::string ProgramPath(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "/usr/bin:/bin";
  for (std::size_t from = 0; from <= folders.size();) {
    std::size_t to = folders.find(':', from);
    if (to == std::string::npos) to = folders.size();
    const std::string candidate =
        (to == from ? std::string(".") : folders.substr(from, to - from)) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    from = to + 1;
  }
  return {};
}

// Starts `argv` with `extraEnvironment` added to ours, standard input from
// /dev/null and its output appended to `log`. It gets SIGTERM when the
// calling thread ends, whatever way it ends. -1 when it cannot be started.
pid_t Spawn(std::vector<std::string> argv, const std::string& log,
            const std::vector<std::string>& extraEnvironment = {}) {
  // Everything the child needs is made here: after fork, in a threaded
  // process, it may only call what is safe in a signal handler.
  const std::string program = ProgramPath(argv.front());
  if (program.empty()) return -1;
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  std::vector<std::string> environment(extraEnvironment);
  for (char** e = environ; *e != nullptr; ++e) environment.emplace_back(*e);
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  const int output = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  const int input = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (output < 0 || input < 0) {
    if (output >= 0) close(output);
    if (input >= 0) close(input);
    return -1;
  }
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent) _exit(127);
    if (dup2(input, STDIN_FILENO) < 0 || dup2(output, STDOUT_FILENO) < 0 ||
        dup2(output, STDERR_FILENO) < 0)
      _exit(127);
    execve(program.c_str(), args.data(), envp.data());
    _exit(127);
  }
  close(output);
  close(input);
  return pid;
}

// The last `kLogTailBytes` of the file at `path`; empty when unreadable.
std::string Tail(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return text.size() > kLogTailBytes ? text.substr(text.size() - kLogTailBytes) : text;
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
  std::string pattern =
      (std::filesystem::temp_directory_path() / "velkaro-desktop-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    failure_ = "no temporary folder";
    return;
  }
  folder_ = pattern;
  log_ = folder_ + "/display.log";
  readyFile_ = folder_ + "/ready";
  StartServer(width, height);
  if (!display_.empty()) StartWindowManager();
}

VirtualDesktop::~VirtualDesktop() {
  Stop(windowManager_);
  Stop(server_);
  if (!folder_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
}

void VirtualDesktop::Fail(const std::string& why) {
  failure_ = why;
  const std::string tail = Tail(log_);
  if (!tail.empty()) failure_ += "; the display's log ends:\n" + tail;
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
             std::to_string(width) + "x" + std::to_string(height) + "x24", "-nolisten", "tcp"},
            log_);
  close(pipeEnds[1]);
  const std::string number = server_ > 0 ? ReadDisplayNumber(pipeEnds[0]) : std::string();
  close(pipeEnds[0]);
  if (number.empty()) {
    Fail("Xvfb did not start (is the xvfb package installed?)");
    return;
  }
  display_ = ":" + number;
}

void VirtualDesktop::StartWindowManager() {
  // openbox runs its start-up command once it manages the screen.
  windowManager_ = Spawn({"openbox", "--sm-disable", "--startup", "touch " + readyFile_}, log_,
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
  Fail("openbox did not start (is the openbox package installed?)");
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
