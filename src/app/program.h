// The program: one main window wired to the extraction run, the event loop,
// and a clean end when the window closes.
#pragma once

#include <functional>

#include "app/extraction_run.h"
#include "app/main_window.h"

namespace velkaro {

// Shows the window and runs until it closes; returns the exit code.
// `runSettings` makes the run's settings for the window; `afterShow` lets a
// caller act on the shown window (a test driving it, for instance).
int RunProgram(const WindowSettings& windowSettings,
               const std::function<RunSettings(MainWindow&)>& runSettings,
               const std::function<void(MainWindow&)>& afterShow = {});

}  // namespace velkaro
