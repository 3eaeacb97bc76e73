// The event pump: lets the window answer while long work runs on its thread.
#pragma once

namespace velkaro {

// Dispatches every event waiting for the calling thread, then returns.
// Does nothing when no application object exists.
void PumpEvents();

}  // namespace velkaro
