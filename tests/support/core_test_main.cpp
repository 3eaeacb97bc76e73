// Test entry point for the modules below the window: an application object
// for the event loop, and no widgets.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "support/servers.h"

int main(int argc, char** argv) {
  velkaro::testing::ServeChildHandlerIfAsked(argc, argv);
  const velkaro::testing::OwnUserFolders folders;  // what the programs it starts keep
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
