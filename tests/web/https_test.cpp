// FetchUrl over https against nginx serving certificates of a test
// authority made by the test: pages arrive whole, an http URL redirected to
// https is followed, and certificates that do not prove the host are refused
// before any request is sent.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "platform/worker.h"
#include "support/servers.h"
#include "support/tls.h"
#include "web/curl_session.h"
#include "web/fetch_url.h"

namespace velkaro {
namespace {

using testing::HttpsNginxServer;
using testing::NginxServer;
using testing::TestCertificateAuthority;
using testing::Validity;

constexpr int kTimeoutSeconds = 10;

// Every byte value, zeros included, over a megabyte.
std::string PageBytes() {
  // A std::string of 1 << 20 = 1048576 zero bytes; its length is stored apart from its content, so
  // zeros inside the page don't cut it short.
  std::string bytes(1 << 20, '\0');
  // 131 is odd and so shares no factor with 256: each run of 256 indexes yields every byte value
  // once, starting 0, 131, 6 (262 - 256).
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 % 256);
  return bytes;
}

// Request URIs in an nginx access log, once it holds `count` (or after a second).
std::vector<std::string> LoggedUris(const NginxServer& nginx, std::size_t count = 0) {
  return nginx.LoggedUris(count, std::chrono::seconds(1));
}

enum class Server { Trusted, OtherHostName, Expired };

// The servers are static because starting nginx for each test would be slow. GoogleTest runs the
// suite set-up again for the derived HttpsRefusalTest, which refills the same pointers.
class HttpsFetchTest : public ::testing::Test {
 protected:
  // The authority must exist first, since it issues all three certificates. Each bad server has a
  // single defect, the wrong name or the expired date, so a refusal can be put down to that.
  static void SetUpTestSuite() {
    authority = new TestCertificateAuthority();
    trusted = new HttpsNginxServer(authority->Issue("localhost"));
    otherHost = new HttpsNginxServer(authority->Issue("elsewhere.example"));
    expired = new HttpsNginxServer(authority->Issue("localhost", Validity::Expired));
    for (const HttpsNginxServer* server : {trusted, otherHost, expired})
      server->Nginx().Dir().Write("www/page.bin", PageBytes());
    SetCertificateAuthorityForTests(authority->CertificatePath());
  }
  static void TearDownTestSuite() {
    // The setting outlives the fixture, so it is cleared before the authority it refers to is
    // deleted.
    SetCertificateAuthorityForTests("");
    delete trusted;
    delete otherHost;
    delete expired;
    delete authority;
  }
  void SetUp() override {
    // A fatal failure here makes GoogleTest skip the test body, so no test fetches from a server
    // that never started.
    ASSERT_TRUE(authority->Made());
    for (const HttpsNginxServer* server : {trusted, otherHost, expired})
      ASSERT_TRUE(server->Up()) << "an https server did not start";
  }
  void TearDown() override { EXPECT_TRUE(WaitForLiveWorkers(3000)); }

  static const HttpsNginxServer& Of(Server which) {
    switch (which) {
      case Server::Trusted:
        return *trusted;
      case Server::OtherHostName:
        return *otherHost;
      case Server::Expired:
        return *expired;
    }
    // Reached only by a value outside the enumeration; the switch has no default, so compilers can
    // warn when a new enumerator lacks a case.
    return *trusted;
  }
  static Bytes Fetch(Text url, Text* headers = nullptr) {
    FetchOptions options;
    options.timeoutSeconds = kTimeoutSeconds;
    options.returnedHeaders = headers;
    return FetchUrl(url, options);
  }

  static TestCertificateAuthority* authority;
  static HttpsNginxServer* trusted;
  static HttpsNginxServer* otherHost;
  static HttpsNginxServer* expired;
};
TestCertificateAuthority* HttpsFetchTest::authority = nullptr;
HttpsNginxServer* HttpsFetchTest::trusted = nullptr;
HttpsNginxServer* HttpsFetchTest::otherHost = nullptr;
HttpsNginxServer* HttpsFetchTest::expired = nullptr;

TEST_F(HttpsFetchTest, PageArrivesByteForByte) {
  Text headers;
  const Bytes body = Fetch(trusted->BaseUrl() + "/page.bin?whole", &headers);
  EXPECT_EQ(body.size(), PageBytes().size());
  // Compared inside EXPECT_TRUE so that a mismatch doesn't print a megabyte of binary data.
  EXPECT_TRUE(body == PageBytes()) << "the body differs";
  // Searching backwards from position 0 can match only at the start, so this is a prefix test: 0
  // on a match, npos otherwise.
  EXPECT_EQ(headers.rfind("HTTP/1.1 200", 0), 0u) << headers;
}

TEST_F(HttpsFetchTest, HttpUrlMovedToHttpsIsFollowedToTheHttpsHost) {
  // nginx puts the original path and query in $request_uri, so /page.bin?moved is kept in the
  // https address.
  const NginxServer redirector("    return 301 " + trusted->BaseUrl() + "$request_uri;\n");
  Text headers;
  const Bytes body =
      Fetch("http://127.0.0.1:" + std::to_string(redirector.Port()) + "/page.bin?moved", &headers);
  EXPECT_TRUE(body == PageBytes()) << "the body differs";
  EXPECT_EQ(headers.rfind("HTTP/1.1 200", 0), 0u) << "not the final response's headers";
  EXPECT_EQ(LoggedUris(redirector, 1), std::vector<std::string>{"/page.bin?moved"});
  const std::vector<std::string> httpsUris = LoggedUris(trusted->Nginx(), 1);
  // The trusted server's log is shared with other tests, so only this test's own query is counted.
  EXPECT_EQ(std::count(httpsUris.begin(), httpsUris.end(), "/page.bin?moved"), 1);
}

TEST_F(HttpsFetchTest, WithoutTheTestAuthorityTheSystemStoreRefusesItsCertificates) {
  SetCertificateAuthorityForTests("");
  const Bytes body = Fetch(trusted->BaseUrl() + "/page.bin?untrusted");
  // Restored before the checks, as the setting is shared with the tests that follow.
  SetCertificateAuthorityForTests(authority->CertificatePath());
  EXPECT_EQ(body, "");
  // The same server now delivers, which shows that the missing authority caused the empty result
  // and not a dead server.
  EXPECT_TRUE(Fetch(trusted->BaseUrl() + "/page.bin?trusted-again") == PageBytes());
}

struct RefusalCase {
  // Serves as the query string and as the GoogleTest case name, so it must be unique and hold only
  // letters, digits or underscores.
  std::string name;
  Server server;
  bool redirectedFromHttp;
};
void PrintTo(const RefusalCase& c, std::ostream* out) {
  *out << c.name;
}

class HttpsRefusalTest : public HttpsFetchTest,
                         public ::testing::WithParamInterface<RefusalCase> {};

// The handshake fails, so not even the request line reaches the server.
TEST_P(HttpsRefusalTest, CertificateIsRefusedWithAnEmptyResultAndNoRequestSent) {
  const HttpsNginxServer& server = Of(GetParam().server);
  // The log grows across cases sharing this server, so the later check compares against this count
  // rather than zero.
  const std::size_t before = LoggedUris(server.Nginx()).size();
  const std::string path = "/page.bin?" + GetParam().name;
  Bytes body;
  if (GetParam().redirectedFromHttp) {
    const NginxServer redirector("    return 301 " + server.BaseUrl() + "$request_uri;\n");
    body = Fetch("http://127.0.0.1:" + std::to_string(redirector.Port()) + path);
    // Proves the first hop was made, so the empty body comes from the https hop.
    EXPECT_EQ(LoggedUris(redirector, 1), std::vector<std::string>{path});
  } else {
    body = Fetch(server.BaseUrl() + path);
  }
  EXPECT_EQ(body, "");
  EXPECT_EQ(LoggedUris(server.Nginx()).size(), before) << "a request went over the connection";
}

INSTANTIATE_TEST_SUITE_P(
    Certificates, HttpsRefusalTest,
    ::testing::Values(RefusalCase{"ForAnotherHostName", Server::OtherHostName, false},
                      RefusalCase{"Expired", Server::Expired, false},
                      RefusalCase{"ForAnotherHostNameAfterRedirect", Server::OtherHostName, true},
                      RefusalCase{"ExpiredAfterRedirect", Server::Expired, true}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace velkaro
