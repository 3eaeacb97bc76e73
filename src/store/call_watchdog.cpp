#include "store/call_watchdog.h"

#include <sys/socket.h>

namespace velkaro {

CallWatchdog::CallWatchdog() : thread_([this] { Loop(); }) {}

CallWatchdog::~CallWatchdog() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void CallWatchdog::Arm(int socket, std::chrono::milliseconds limit) {
  {
    std::lock_guard lock(mutex_);
    socket_ = socket;
    deadline_ = std::chrono::steady_clock::now() + limit;
    armed_ = true;
  }
  changed_.notify_all();
}

void CallWatchdog::Disarm() {
  std::lock_guard lock(mutex_);
  armed_ = false;
}

bool CallWatchdog::Expired() const {
  std::lock_guard lock(mutex_);
  return expired_;
}

void CallWatchdog::Loop() {
  std::unique_lock lock(mutex_);
  while (!closing_) {
    if (!armed_) {
      changed_.wait(lock);
      continue;
    }
    const auto deadline = deadline_;
    if (changed_.wait_until(lock, deadline) == std::cv_status::timeout && armed_ &&
        deadline_ == deadline) {
      // The call blocked in recv() or send() returns at once, failed.
      if (socket_ >= 0) shutdown(socket_, SHUT_RDWR);
      expired_ = true;
      armed_ = false;
    }
  }
}

}  // namespace velkaro
