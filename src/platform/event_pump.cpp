/*
 * Runs Qt's event loop in short turns from code that occupies its thread.
 */
#include "platform/event_pump.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <climits>
#include <thread>

#include "platform/uptime.h"

namespace velkaro {

void PumpEvents() {
  if (QCoreApplication::instance() != nullptr) QCoreApplication::processEvents();
}

bool PauseWithEvents(std::int64_t ms, const std::function<bool()>& stop) {
  const std::int64_t deadline = UptimeMs() + ms;
  if (QCoreApplication::instance() == nullptr) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    // Here stop is asked only once, after the full sleep.
    return !(stop && stop());
  }
  for (;;) {
    if (stop && stop()) return false;
    // Measured afresh after each wake-up, as any event may end the wait early.
    const std::int64_t left = deadline - UptimeMs();
    if (left <= 0) return true;
    // The timer only wakes the wait; every other event wakes it as well.
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    // QTimer takes an int; a longer pause simply goes round again.
    wake.start(static_cast<int>(std::min<std::int64_t>(left, INT_MAX)));
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
}

}  // namespace velkaro
