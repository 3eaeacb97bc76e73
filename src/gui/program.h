// The program: one main window wired to the extraction run, the event loop,
// and a clean end when the window closes.
#pragma once

#include <functional>

#include "gui/main_window.h"
#include "gui/window_history.h"
#include "run/extraction_run.h"

namespace velkaro {

// The built-in run settings for `window`: the built-in forum host and the
// page-count dialog.
RunSettings BuiltInRunSettings(MainWindow& window);

// Wires `window`'s 提取 and 从第 p 页继续 to runs with `settings` (which
// must outlive the window): each run waits out a block when the window's
// 遇到安全验证时等待 is checked as the block comes; a continued run reads
// its pages without asking for a count. With `history` (which must outlive
// the window too), the runs are recorded there and 从第 p 页继续 also goes
// on with a recorded crawl.
void ConnectRuns(MainWindow& window, const RunSettings& settings, WindowHistory* history = nullptr);

// Shows the window, with its history in WindowStorePath(), and runs until
// it closes; returns the exit code.
// `runSettings` makes the run's settings for the window; `afterShow` lets a
// caller act on the shown window (a test driving it, for instance).
int RunProgram(const WindowSettings& windowSettings,
               const std::function<RunSettings(MainWindow&)>& runSettings,
               const std::function<void(MainWindow&)>& afterShow = {});

}  // namespace velkaro
