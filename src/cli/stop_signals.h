// The signals that end a command-line run as a stop request: Ctrl+C
// (SIGINT), SIGTERM, SIGHUP (the terminal or ssh session closed, the
// common end of an unattended run) and SIGQUIT (Ctrl+\). While a
// StopSignals object lives, each of them sets a flag and wakes the
// thread's event loop, so a wait in progress notices it at once; the run
// then ends as a stopped one, its output written and closed. A signal the
// program was started with ignored (nohup's SIGHUP) stays ignored. SIGPIPE
// is ignored meanwhile: a reader that went away is a failed write.
#pragma once

#include <memory>

class QSocketNotifier;

namespace velkaro {

class StopSignals {
 public:
  // Installs the handlers and ignores SIGPIPE; one object at a time. Needs
  // the thread's event loop (a QCoreApplication) for the wake-up.
  StopSignals();
  // Puts the previous handlers back, SIGPIPE's too.
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // True once one of the stop signals has arrived.
  [[nodiscard]] bool Requested() const;
  // The first stop signal that arrived (SIGINT ...); 0 while none has.
  [[nodiscard]] int Signal() const;

 private:
  std::unique_ptr<QSocketNotifier> notifier_;
};

// The exit code of a run that `signal` stopped: 128 + its number, as a
// shell reports a program the signal ended (130 for Ctrl+C, 143 for
// SIGTERM, 129 for SIGHUP, 131 for SIGQUIT).
[[nodiscard]] int ExitCodeForStopSignal(int signal);

}  // namespace velkaro
