// Start-up: the program with its built-in settings. Without a display it
// says how to run it instead of failing inside the toolkit.
#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "app/program.h"
#include "platform/allocator.h"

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
  return velkaro::RunProgram(velkaro::BuiltInWindowSettings(), velkaro::BuiltInRunSettings);
}
