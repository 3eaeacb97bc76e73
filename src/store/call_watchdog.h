// A limit on how long one store call may wait for a PostgreSQL server. A
// server whose backend stops answering (stopped, swapped out, a network
// that drops everything but the kernel's acknowledgements) never trips a
// timeout of its own, and libpq waits for it for ever. The watchdog, on a
// thread of its own, shuts the connection's socket down when an armed call
// outlives its limit: the call then fails at once, and the store says the
// server did not answer.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace velkaro {

class CallWatchdog {
 public:
  CallWatchdog();
  ~CallWatchdog();
  CallWatchdog(const CallWatchdog&) = delete;
  CallWatchdog& operator=(const CallWatchdog&) = delete;

  // Watches a call on `socket` from now for `limit`; Disarm ends it.
  void Arm(int socket, std::chrono::milliseconds limit);
  void Disarm();
  // Whether a call outlived its limit (the connection is closed since).
  [[nodiscard]] bool Expired() const;

 private:
  void Loop();

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int socket_ = -1;
  std::chrono::steady_clock::time_point deadline_;
  bool armed_ = false;
  bool expired_ = false;
  bool closing_ = false;
  std::thread thread_;
};

}  // namespace velkaro
