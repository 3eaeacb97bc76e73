// A real X desktop for the tests that need what only one shows: the window
// manager's frame, placement on the screen, pop-up menus. Xvfb runs on a
// display number it picks itself and openbox manages its windows; both are
// started by the object and stopped by their process ids when it goes.
// Their output goes to a log in the object's temporary folder, never to the
// test program's: a runner that waits for the end of that output is not held
// up by them. They also end when the thread that made the object dies, so a
// test program that crashes leaves no display behind.
#pragma once

#include <sys/types.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

class QApplication;

namespace velkaro::testing {

class VirtualDesktop {
 public:
  // Starts Xvfb with one screen of `width` x `height` and openbox on it.
  VirtualDesktop(int width, int height);
  ~VirtualDesktop();
  VirtualDesktop(const VirtualDesktop&) = delete;
  VirtualDesktop& operator=(const VirtualDesktop&) = delete;

  // True once both run and the window manager manages new windows.
  bool IsReady() const { return ready_; }
  // The display name, ":N"; empty when Xvfb did not start.
  const std::string& Display() const { return display_; }
  // Why the desktop is not ready, with the end of the display's log; empty
  // when it is.
  const std::string& Failure() const { return failure_; }
  // The process ids of Xvfb and openbox; -1 when not running.
  pid_t ServerPid() const { return server_; }
  pid_t WindowManagerPid() const { return windowManager_; }
  // The temporary folder with the display's log (display.log); it outlives
  // a crashed test program, and goes with the object otherwise.
  const std::string& Folder() const { return folder_; }

 private:
  void StartServer(int width, int height);
  void StartWindowManager();
  void Fail(const std::string& why);

  std::string display_;
  std::string failure_;
  std::string folder_;  // the temporary folder: the log and openbox's ready mark
  std::string log_;
  std::string readyFile_;
  pid_t server_ = -1;
  pid_t windowManager_ = -1;
  bool ready_ = false;
};

// The test program's environment: a virtual desktop and, on it, the
// application object with Qt's X11 platform. Started before the first
// test (never when the tests are only listed) and stopped after the last.
class DesktopEnvironment : public ::testing::Environment {
 public:
  DesktopEnvironment();
  ~DesktopEnvironment() override;
  void SetUp() override;
  void TearDown() override;

 private:
  std::unique_ptr<VirtualDesktop> desktop_;
  std::unique_ptr<QApplication> app_;
};

}  // namespace velkaro::testing
