// Ctrl+C and SIGTERM as a stop request for the command line: while a
// StopSignals object lives, either signal sets a flag and wakes the
// thread's event loop, so a wait in progress notices it at once.
#pragma once

#include <memory>

class QSocketNotifier;

namespace velkaro {

class StopSignals {
 public:
  // Installs the handlers; one object at a time. Needs the thread's event
  // loop (a QCoreApplication) for the wake-up.
  StopSignals();
  // Puts the previous handlers back.
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // True once SIGINT or SIGTERM has arrived.
  [[nodiscard]] bool Requested() const;

 private:
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace velkaro
