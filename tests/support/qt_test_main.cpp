// Test entry point for the window's tests: a widget application object on
// the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>

#include "support/servers.h"

int main(int argc, char** argv) {
  velkaro::testing::ServeChildHandlerIfAsked(argc, argv);
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // The window's history and settings, and the toolkit's own (the file
  // dialog's last folder, say), go to folders of this run.
  const velkaro::testing::OwnUserFolders folders;
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
