// Waiting in tests for something that happens elsewhere (a server that comes
// up, a process that ends), in the manner of QTRY_VERIFY: one helper instead
// of a hand-written retry loop in every test.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace velkaro::testing {

// Checks `holds` until it is true or `limit` has passed; true when it held.
// It is checked at least once, and once more at the end of the limit.
// `betweenChecks` runs between two checks (by default a 5 ms sleep); tests
// with an event loop pass a pump there.
inline bool Eventually(const std::function<bool()>& holds, std::chrono::milliseconds limit,
                       const std::function<void()>& betweenChecks = {}) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!holds()) {
    if (std::chrono::steady_clock::now() >= deadline) return holds();
    if (betweenChecks) {
      betweenChecks();
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  return true;
}

}  // namespace velkaro::testing
