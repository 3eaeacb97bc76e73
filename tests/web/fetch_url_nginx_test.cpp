// FetchUrl against nginx and tinyproxy started by the test.
#include <gtest/gtest.h>

#include <set>

#include "platform/worker.h"
#include "support/servers.h"
#include "web/fetch_url.h"

namespace velkaro {
namespace {

using testing::NginxServer;
using namespace std::string_literals;

// One nginx serves the whole suite, so its access log holds the requests of every test run so far.
// Tests that read the log therefore pick out their own lines by a URI or query no other test uses.
class NginxFetchTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    nginx = new NginxServer(
        "    location = /r1 { return 301 /r2; }\n"
        "    location = /r2 { return 302 /r3; }\n"
        "    location = /r3 { return 301 /page.html; }\n"
        "    location = /loop { return 301 /loop; }\n"
        "    location = /ftp { return 301 ftp://127.0.0.1/file; }\n");
    nginx->Dir().Write("www/page.html", "<p>page</p>");
    std::string big(10 << 20, '\0');
    // 131 and 251 share no factor, so the pattern (0, 131, 11, ...) repeats only every 251 bytes.
    // That does not line up with power-of-two buffers, so a lost or swapped block changes the
    // content.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 % 251);
    nginx->Dir().Write("www/big.bin", big);
    // The s suffix keeps all 5 bytes; a plain literal would end at the first zero.
    nginx->Dir().Write("www/zeros.bin", "a\0\0b\0"s);
  }
  static void TearDownTestSuite() { delete nginx; }
  void TearDown() override { EXPECT_TRUE(WaitForLiveWorkers(3000)); }

  static Bytes Fetch(const std::string& path, FetchOptions options = {}) {
    Text url = nginx->BaseUrl() + path;
    return FetchUrl(url, options);
  }
  static int LogLinesFor(const std::string& uri) {
    int n = 0;
    // The space before the URI keeps longer ones with the same ending from counting.
    for (const std::string& line : nginx->AccessLog()) n += line.ends_with(" " + uri);
    return n;
  }

  static NginxServer* nginx;
};
NginxServer* NginxFetchTest::nginx = nullptr;

TEST_F(NginxFetchTest, ConsecutiveRequestsShareOneKeepAliveConnection) {
  for (int i = 0; i < 10; ++i) ASSERT_EQ(Fetch("/page.html?k=" + std::to_string(i)), "<p>page</p>");
  std::set<std::string> connections;
  for (const std::string& line : nginx->AccessLog()) {
    // The first field of a log line tells connections apart, so ten requests over one connection
    // leave a single entry in the set.
    if (line.find("/page.html?k=") != std::string::npos)
      connections.insert(line.substr(0, line.find(' ')));
  }
  EXPECT_EQ(connections.size(), 1u);
}

TEST_F(NginxFetchTest, RedirectChainIsFollowedOrNot) {
  EXPECT_EQ(Fetch("/r1"), "<p>page</p>");
  Text headers;
  FetchOptions stay;
  stay.allowRedirect = false;
  stay.returnedHeaders = &headers;
  const Bytes body = Fetch("/r1", stay);
  EXPECT_NE(body.find("301"), std::string::npos);
  EXPECT_EQ(headers.rfind("HTTP/1.1 301", 0), 0u);
  // The configuration says only "/r2"; nginx itself makes the Location absolute.
  EXPECT_NE(headers.find("Location: http://127.0.0.1:" + std::to_string(nginx->Port()) + "/r2"),
            std::string::npos);
}

TEST_F(NginxFetchTest, RedirectLoopStopsAfterTwentyAndOtherSchemesAreRefused) {
  EXPECT_EQ(Fetch("/loop"), "");
  // The first request plus twenty redirects.
  EXPECT_LE(LogLinesFor("/loop"), 21);
  EXPECT_EQ(Fetch("/ftp"), "");
}

TEST_F(NginxFetchTest, LargeAndZeroHoldingBodiesArriveByteExact) {
  EXPECT_EQ(Fetch("/big.bin"), nginx->Dir().Read("www/big.bin"));
  EXPECT_EQ(Fetch("/zeros.bin"), "a\0\0b\0"s);
}

TEST_F(NginxFetchTest, ProxyNamedInTheRecordIsUsed) {
  testing::TinyProxy proxy;
  FetchOptions options;
  options.proxy = "127.0.0.1:" + std::to_string(proxy.Port());
  EXPECT_EQ(Fetch("/page.html?via=proxy", options), "<p>page</p>");
  // The page would arrive without the proxy too, so only the proxy's log proves the way it took.
  EXPECT_NE(proxy.Log().find("/page.html?via=proxy"), std::string::npos) << proxy.Log();
}

}  // namespace
}  // namespace velkaro
