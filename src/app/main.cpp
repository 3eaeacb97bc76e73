// Start-up: with arguments, the command line (no display needed); without,
// the window with its built-in settings. Without a display the window
// says how to run it instead of failing inside the toolkit.
#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "gui/built_in_settings.h"
#include "cli/command_line.h"
#include "gui/program.h"
#include "platform/allocator.h"

namespace {

// The forum host of this program: the built-in one, or the demo forum's
// for the demo's program (src/app/CMakeLists.txt).
#ifdef VELKARO_THIS_FORUM_HOST
constexpr const char* kForumHost = VELKARO_THIS_FORUM_HOST;
#else
constexpr const char* kForumHost = velkaro::built_in::kForumHost;
#endif

bool HasDisplay() {
  auto isSet = [](const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
  };
  return isSet("DISPLAY") || isSet("WAYLAND_DISPLAY") || isSet("QT_QPA_PLATFORM");
}

}  // namespace

int main(int argc, char** argv) {
  velkaro::KeepFreedMemoryForReuse();
  if (argc > 1)
    return velkaro::RunCommandLine(argc, argv, {kForumHost, std::nullopt, std::nullopt});
  if (!HasDisplay()) {
    // Named as it was started: an installed program has no ./run.sh beside it.
    std::fprintf(stderr,
                 "velkaro needs a graphical display; without one, run it as: xvfb-run %s\n"
                 "or collect names without the window: %s --help\n",
                 argv[0], argv[0]);
    return 2;
  }
  QApplication app(argc, argv);
  return velkaro::RunProgram(velkaro::BuiltInWindowSettings(), [](velkaro::MainWindow& window) {
    velkaro::RunSettings settings = velkaro::BuiltInRunSettings(window);
    settings.forumHost = kForumHost;
    return settings;
  });
}
