#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>

#include "platform/uptime.h"
#include "store/crawl_store.h"
#include "support/servers.h"

namespace velkaro {
namespace {

// Runs the probe against `host`, with its data and config folders in
// `home`; its exit status, or -1 when it was still running after 15 s (it
// is stopped then).
int RunProbe(const std::string& host, const testing::TempDir& home, std::int64_t& elapsedMs) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("XDG_DATA_HOME", (home.Path() + "/data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home.Path() + "/config").c_str(), 1);
  const std::int64_t start = UptimeMs();
  testing::ChildProcess probe({VELKARO_EXIT_PROBE, host});
  const std::optional<int> status = probe.WaitForExit(std::chrono::seconds(15));
  elapsedMs = UptimeMs() - start;
  return status.value_or(-1);
}

TEST(ProgramExitTest, ClosingDuringARequestEndsWithExitCodeZero) {
  testing::CaptureServer silent([](const std::string&) { return testing::CannedReply{"", -1}; });
  const testing::TempDir home;
  std::int64_t elapsed = 0;
  EXPECT_EQ(RunProbe("127.0.0.1:" + std::to_string(silent.Port()), home, elapsed), 0);
  EXPECT_LT(elapsed, 12000) << "it waited for the page's time limit (60 s)";
  EXPECT_EQ(silent.Requests().size(), 1u) << "something was fetched after the window closed";
  // The run is in the window's history, in the data folder, ended as stopped.
  StoreLocation location;
  location.path = QString::fromStdString(home.Path() + "/data/velkaro/crawls.db");
  QString error;
  const std::unique_ptr<CrawlStore> store = CrawlStore::Open(location, StoreUse::kRead, error);
  ASSERT_TRUE(store) << error.toStdString();
  const std::optional<std::vector<Crawl>> crawls = store->Crawls(std::nullopt, error);
  ASSERT_TRUE(crawls && crawls->size() == 1u) << error.toStdString();
  EXPECT_EQ(crawls->front().status, CrawlStatus::kStopped);
}

// Without a display the window is not tried; the message names the program
// as it was started, since an installed program has no build scripts beside it.
TEST(ProgramStartTest, WithoutADisplayItSaysHowToRunTheProgramAsStarted) {
  testing::TempDir dir;
  const std::string errors = dir.Path() + "/stderr.txt";
  testing::ChildProcess program(
      {"sh", "-c", "exec env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \"$0\" 2>\"$1\"",
       VELKARO_PROGRAM, errors});
  EXPECT_EQ(program.WaitForExit(std::chrono::seconds(15)), 2);
  const std::string said = dir.Read("stderr.txt");
  EXPECT_NE(said.find(std::string("xvfb-run ") + VELKARO_PROGRAM + "\n"), std::string::npos)
      << said;
  EXPECT_EQ(said.find("./run.sh"), std::string::npos) << said;
}

}  // namespace
}  // namespace velkaro
