#include "cli/stop_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <array>
#include <csignal>

namespace velkaro {
namespace {

constexpr std::array<int, 4> kStopSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
// The exit code of a program a signal ended: this plus the signal's number.
constexpr int kSignalExitBase = 128;

volatile std::sig_atomic_t stopRequested = 0;
volatile std::sig_atomic_t firstStopSignal = 0;
int wakePipe[2] = {-1, -1};
struct sigaction previousActions[kStopSignals.size()];
struct sigaction previousBrokenPipeAction;

extern "C" void OnStopSignal(int signal) {
  if (firstStopSignal == 0) firstStopSignal = signal;
  stopRequested = 1;
  const char wake = 1;
  [[maybe_unused]] const ssize_t written = write(wakePipe[1], &wake, 1);
}

}  // namespace

StopSignals::StopSignals() {
  stopRequested = 0;
  firstStopSignal = 0;
  if (pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) == 0) {
    notifier_ = std::make_unique<QSocketNotifier>(wakePipe[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [] {
      char drained[16];
      while (read(wakePipe[0], drained, sizeof drained) > 0) {
      }
    });
  }
  struct sigaction action = {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  // One handler at a time, so the first signal is the one kept.
  for (const int signal : kStopSignals) sigaddset(&action.sa_mask, signal);
  action.sa_flags = SA_RESTART;
  // A write to a pipe whose reader has gone fails (EPIPE) instead of ending
  // the program, so the run ends as at any failed output, saying why.
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &previousBrokenPipeAction);
  for (std::size_t i = 0; i < kStopSignals.size(); ++i) {
    sigaction(kStopSignals[i], nullptr, &previousActions[i]);
    // A signal ignored on entry (nohup's SIGHUP, SIGINT of a job started
    // with &) was ignored on purpose, and stays so.
    if (previousActions[i].sa_handler == SIG_IGN) continue;
    sigaction(kStopSignals[i], &action, nullptr);
  }
}

StopSignals::~StopSignals() {
  for (std::size_t i = 0; i < kStopSignals.size(); ++i)
    sigaction(kStopSignals[i], &previousActions[i], nullptr);
  sigaction(SIGPIPE, &previousBrokenPipeAction, nullptr);
  notifier_.reset();
  for (int& end : wakePipe) {
    if (end != -1) close(end);
    end = -1;
  }
}

bool StopSignals::Requested() const {
  return stopRequested != 0;
}

int StopSignals::Signal() const {
  return firstStopSignal;
}

int ExitCodeForStopSignal(int signal) {
  return kSignalExitBase + signal;
}

}  // namespace velkaro
