// Test entry point for tests on a real X desktop (Xvfb with openbox).
#include <gtest/gtest.h>

#include "support/desktop.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new velkaro::testing::DesktopEnvironment);
  return RUN_ALL_TESTS();
}
