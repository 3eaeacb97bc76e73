// Test entry point for the window's tests: a widget application object on
// the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>

#include "support/servers.h"

int main(int argc, char** argv) {
  velkaro::testing::ServeChildHandlerIfAsked(argc, argv);
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // The toolkit's own settings (the file dialog's last folder, say) go to a
  // folder of this run, not into the user's configuration.
  const velkaro::testing::TempDir settings;
  qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(settings.Path()));
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
