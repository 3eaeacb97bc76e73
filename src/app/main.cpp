// Start-up: one main window, the event loop, and a clean end when the
// window closes (workers still in flight are given a moment to finish).
#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "app/main_window.h"
#include "platform/allocator.h"
#include "platform/worker.h"

namespace {

bool HasDisplay() {
  auto isSet = [](const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
  };
  return isSet("DISPLAY") || isSet("WAYLAND_DISPLAY") || isSet("QT_QPA_PLATFORM");
}

}  // namespace

int main(int argc, char** argv) {
  if (!HasDisplay()) {
    std::fputs("velkaro needs a graphical display; without one, run it as: xvfb-run ./run.sh\n",
               stderr);
    return 2;
  }
  velkaro::KeepFreedMemoryForReuse();
  QApplication app(argc, argv);
  app.setQuitOnLastWindowClosed(true);
  velkaro::MainWindow window(velkaro::BuiltInWindowSettings());
  window.show();
  int status = app.exec();
  velkaro::WaitForLiveWorkers(2000);
  return status;
}
