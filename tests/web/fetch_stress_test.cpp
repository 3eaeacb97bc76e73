// Fetches running at the same time, for a bounded time: several threads
// fetching, fetches abandoned at once or mid-body, cookies stored and
// received, and fetches started from inside the wait of another one, as a
// second run started from the window does. Nothing may crash, every fetch
// gives its documented result, no worker is left behind and none touches
// process-wide signal state. Meant to run
// under AddressSanitizer and ThreadSanitizer (scripts/check-sanitizers.sh).
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QTimer>
#include <atomic>
#include <csignal>
#include <thread>
#include <vector>

#include "platform/uptime.h"
#include "platform/worker.h"
#include "support/servers.h"
#include "web/curl_session.h"
#include "web/fetch_url.h"

// Changes to SIGPIPE's handling made off the main thread. Process-wide
// signal state is set once at start; workers (libcurl in them) must leave
// it alone, or two of them can restore each other's saved state.
std::atomic<int> sigpipeChangesOffMainThread{0};

extern "C" int sigaction(int signal, const struct sigaction* action, struct sigaction* old) {
  using Real = int (*)(int, const struct sigaction*, struct sigaction*);
  static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "sigaction"));
  if (signal == SIGPIPE && action != nullptr && gettid() != getpid()) ++sigpipeChangesOffMainThread;
  return real(signal, action, old);
}

namespace velkaro {
namespace {

using testing::NginxServer;

constexpr std::int64_t kStressMs = 4000;
constexpr int kFetcherThreads = 3;
const std::string kPage = "<p>page</p>";
constexpr std::size_t kBigBytes = 2 << 20;

class FetchStressTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    EnsureCurlReady();  // at start, on the main thread, as the program does
    nginx = new NginxServer(
        "    location = /cookie { add_header Set-Cookie \"stress=1; Path=/\"; return 200 set; }\n"
        "    location = /slow.bin { limit_rate 64k; }\n");
    nginx->Dir().Write("www/page.html", kPage);
    nginx->Dir().Write("www/big.bin", std::string(kBigBytes, 'b'));
    nginx->Dir().Write("www/slow.bin", std::string(1 << 20, 's'));
  }
  static void TearDownTestSuite() { delete nginx; }

  static Text Url(const std::string& path) { return nginx->BaseUrl() + path; }

  static NginxServer* nginx;
};
NginxServer* FetchStressTest::nginx = nullptr;

// One fetch of the mix a fetcher thread runs; false when its result is wrong.
bool FetchOneOfTheMix(int turn, const std::function<Text(const std::string&)>& url) {
  FetchOptions options;
  switch (turn % 6) {
    case 0: {
      Text page = url("/page.html");
      return FetchUrl(page) == kPage;
    }
    case 1: {  // abandoned at once, while it connects
      Text page = url("/page.html");
      options.timeoutSeconds = 0;
      return FetchUrl(page, options) == TimeoutMessage();
    }
    case 2: {  // its own cookies: a jar of its own, then the store
      Text cookie = url("/cookie");
      options.cookies = "own=1";
      return FetchUrl(cookie, options) == "set";
    }
    case 3: {  // the store's cookies
      Text cookie = url("/cookie");
      return FetchUrl(cookie) == "set";
    }
    case 4: {
      Text big = url("/big.bin");
      return FetchUrl(big).size() == kBigBytes;
    }
    default: {  // abandoned mid-body
      Text slow = url("/slow.bin");
      options.timeoutSeconds = 1;
      return FetchUrl(slow, options) == TimeoutMessage();
    }
  }
}

TEST_F(FetchStressTest, ConcurrentAbandonedAndNestedFetchesEndCleanly) {
  const std::int64_t until = UptimeMs() + kStressMs;
  std::atomic<int> fetches{0}, wrong{0};
  std::vector<std::thread> fetchers;
  for (int t = 0; t < kFetcherThreads; ++t) {
    fetchers.emplace_back([&, t] {
      for (int turn = t; UptimeMs() < until; ++turn) {
        if (!FetchOneOfTheMix(turn, Url)) ++wrong;
        ++fetches;
      }
    });
  }

  // On this thread: a fetch whose wait runs a timer that fetches another
  // page and then abandons the outer one.
  int nested = 0;
  while (UptimeMs() < until) {
    bool abandon = false;
    Bytes inner;
    QTimer::singleShot(20, [&] {
      Text page = Url("/page.html");
      inner = FetchUrl(page);
      abandon = true;
    });
    Text slow = Url("/slow.bin");
    FetchOptions options;
    options.timeoutSeconds = 5;
    options.abandonWhen = [&abandon] {
      return abandon;
    };
    EXPECT_EQ(FetchUrl(slow, options), "");
    EXPECT_EQ(inner, kPage);
    ++nested;
  }

  for (std::thread& fetcher : fetchers) fetcher.join();
  EXPECT_EQ(wrong.load(), 0) << "of " << fetches.load() << " fetches";
  EXPECT_GT(nested, 0);
  EXPECT_TRUE(WaitForLiveWorkers(5000)) << "a worker was left behind";
  EXPECT_EQ(sigpipeChangesOffMainThread.load(), 0) << "signal state changed by workers";
}

}  // namespace
}  // namespace velkaro
