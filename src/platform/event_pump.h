// The event pump: lets the window answer while long work runs on its thread.
#pragma once

#include <cstdint>
#include <functional>

namespace velkaro {

// Dispatches every event waiting for the calling thread, then returns.
// Does nothing when no application object exists.
void PumpEvents();

// Lets `ms` milliseconds pass with the thread's events flowing, and ends
// early once `stop` says true (asked after every wake-up). Returns false
// when it ended early. Without an application object it only sleeps.
bool PauseWithEvents(std::int64_t ms, const std::function<bool()>& stop);

}  // namespace velkaro
