// Requests through a proxy: a real tinyproxy or microsocks on loopback in
// front of a capture server that stands for the forum. Pages arrive through a named
// proxy and through the environment's, a proxy that asks for credentials
// gets them, a dead one or one that wants credentials fails the exchange for
// that reason, and no credentials show in what is said about a proxy.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <map>

#include "support/servers.h"
#include "support/tls.h"
#include "web/curl_session.h"
#include "web/fetch_url.h"
#include "web/proxy_address.h"

namespace velkaro {

void PrintTo(FailReason reason, std::ostream* out);  // fetch_outcome_test.cpp

namespace {

using testing::CaptureServer;
using testing::HttpResponse;
using testing::TinyProxy;

constexpr int kTimeoutSeconds = 20;
const std::string kUser = "crawler";
const std::string kPassword = "s3cretpw";
const std::string kAuthConfig = "BasicAuth " + kUser + " " + kPassword + "\n";

// The proxy environment variables libcurl reads, each set or unset for the
// life of the object and put back as they were afterwards.
class ScopedProxyEnvironment {
 public:
  explicit ScopedProxyEnvironment(const std::map<std::string, std::string>& values) {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                             "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
      if (const char* old = std::getenv(name))
        saved_[name] = old;
      else
        saved_[name] = std::nullopt;
      const auto value = values.find(name);
      if (value != values.end())
        setenv(name, value->second.c_str(), 1);
      else
        unsetenv(name);
    }
  }
  ~ScopedProxyEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// A loopback port that was bound and closed again: nothing listens there.
int DeadPort() {
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(s, reinterpret_cast<sockaddr*>(&address), length);
  getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
  close(s);
  return ntohs(address.sin_port);
}

std::string Loopback(int port) {
  return "127.0.0.1:" + std::to_string(port);
}

FetchResult Fetch(const std::string& url, std::optional<Text> proxy) {
  Text asked = url;
  FetchOptions options;
  options.proxy = std::move(proxy);
  options.timeoutSeconds = kTimeoutSeconds;
  return PendingFetch(asked, std::move(options)).Wait();
}

// The forum: answers every request with one page and keeps what it was sent.
class ProxyTest : public ::testing::Test {
 protected:
  ProxyTest()
      : forum_([](const std::string&) { return testing::CannedReply{HttpResponse("page")}; }) {}

  std::string PageUrl() const { return forum_.BaseUrl() + "/f/like/furank?pn=1"; }
  // Whether the forum's last request came through tinyproxy (its Via line).
  bool LastRequestCameThroughProxy() const {
    const std::vector<std::string> requests = forum_.Requests();
    return !requests.empty() && requests.back().find("tinyproxy") != std::string::npos;
  }

  CaptureServer forum_;
};

TEST_F(ProxyTest, PagesArriveThroughANamedProxyInEveryForm) {
  TinyProxy proxy;
  ASSERT_TRUE(proxy.Running());
  for (const std::string& name : {Loopback(proxy.Port()), "http://" + Loopback(proxy.Port())}) {
    SCOPED_TRACE(name);
    const FetchResult result = Fetch(PageUrl(), name);
    EXPECT_EQ(result.outcome.end, FetchEnd::kFetched) << result.outcome.detail;
    EXPECT_EQ(result.body, "page");
    EXPECT_TRUE(LastRequestCameThroughProxy());
  }
  EXPECT_NE(proxy.Log().find("/f/like/furank?pn=1"), std::string::npos) << proxy.Log();
}

// A proxy with BasicAuth: the right credentials get through; none or wrong
// ones fail for the proxy's refusal (407, or 401 to a tunnel), for plain
// http (the proxy answers the request) and for https (it refuses the
// tunnel), never as the forum's answer.
struct AuthCase {
  const char* name;
  std::string credentials;  // put before the proxy's host
  bool https;
  FetchEnd end;
  FailReason reason;
};

class ProxyAuthTest : public ProxyTest, public ::testing::WithParamInterface<AuthCase> {};

TEST_P(ProxyAuthTest, CredentialsDecide) {
  const AuthCase& c = GetParam();
  TinyProxy proxy(kAuthConfig);
  ASSERT_TRUE(proxy.Running());
  const std::string url = c.https ? "https://" + Loopback(forum_.Port()) + "/" : PageUrl();
  const FetchResult result = Fetch(url, "http://" + c.credentials + Loopback(proxy.Port()));
  EXPECT_EQ(result.outcome.end, c.end) << result.outcome.detail;
  EXPECT_EQ(result.outcome.reason, c.reason) << result.outcome.detail;
  if (c.reason == FailReason::kProxyAuth) {
    EXPECT_TRUE(result.outcome.httpStatus == 407 || result.outcome.httpStatus == 401)
        << result.outcome.httpStatus;
  }
  if (c.end == FetchEnd::kFetched) {
    EXPECT_EQ(result.body, "page");
    EXPECT_TRUE(LastRequestCameThroughProxy());
  }
  EXPECT_EQ(result.outcome.detail.find(kPassword), std::string::npos) << result.outcome.detail;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProxyAuthTest,
    ::testing::Values(AuthCase{"Given", kUser + ":" + kPassword + "@", false, FetchEnd::kFetched,
                               FailReason::kNone},
                      AuthCase{"Missing", "", false, FetchEnd::kFailed, FailReason::kProxyAuth},
                      // tinyproxy answers wrong credentials with 401, which over plain http
                      // cannot be told from the forum's own; a tunnel's answer can.
                      AuthCase{"WrongForATunnel", kUser + ":wrong@", true, FetchEnd::kFailed,
                               FailReason::kProxyAuth},
                      AuthCase{"MissingForATunnel", "", true, FetchEnd::kFailed,
                               FailReason::kProxyAuth}),
    [](const auto& info) { return std::string(info.param.name); });

// Which proxy applies: the environment's as libcurl reads it, unless the
// request names one or says "" for none. The environment's own proxy in
// these cases is dead, so a request that wrongly took it would fail.
struct RouteCase {
  const char* name;
  std::map<std::string, std::string> environment;  // "LIVE"/"DEAD" stand for the proxies' URLs
  std::optional<Text> proxy;                       // the request's own; "LIVE" as above
  bool throughProxy;                               // else straight to the forum
};

class ProxyRouteTest : public ProxyTest, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(ProxyRouteTest, TheRightProxyOrNoneCarriesThePage) {
  const RouteCase& c = GetParam();
  TinyProxy proxy;
  ASSERT_TRUE(proxy.Running());
  const std::string live = "http://" + Loopback(proxy.Port());
  const std::string dead = "http://" + Loopback(DeadPort());
  auto fill = [&](const std::string& value) {
    return value == "LIVE" ? live : value == "DEAD" ? dead : value;
  };
  std::map<std::string, std::string> environment;
  for (const auto& [name, value] : c.environment) environment[name] = fill(value);
  const ScopedProxyEnvironment scoped(environment);
  const FetchResult result =
      Fetch(PageUrl(), c.proxy ? std::optional<Text>(fill(*c.proxy)) : c.proxy);
  EXPECT_EQ(result.outcome.end, FetchEnd::kFetched) << result.outcome.detail;
  EXPECT_EQ(result.body, "page");
  EXPECT_EQ(LastRequestCameThroughProxy(), c.throughProxy);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProxyRouteTest,
    ::testing::Values(
        RouteCase{"HttpProxyVariable", {{"http_proxy", "LIVE"}}, std::nullopt, true},
        RouteCase{"AllProxyVariable", {{"all_proxy", "LIVE"}}, std::nullopt, true},
        RouteCase{"UpperCaseAllProxy", {{"ALL_PROXY", "LIVE"}}, std::nullopt, true},
        // libcurl never reads HTTP_PROXY (a request header may set it in CGI programs).
        RouteCase{"UpperCaseHttpProxyIsNotRead", {{"HTTP_PROXY", "DEAD"}}, std::nullopt, false},
        RouteCase{"HttpsProxyIsForHttpsOnly", {{"https_proxy", "DEAD"}}, std::nullopt, false},
        RouteCase{"NoProxyNamesTheForum",
                  {{"http_proxy", "DEAD"}, {"no_proxy", "127.0.0.1"}},
                  std::nullopt,
                  false},
        RouteCase{
            "UpperCaseNoProxy", {{"http_proxy", "DEAD"}, {"NO_PROXY", "*"}}, std::nullopt, false},
        RouteCase{"EmptyProxyIgnoresTheEnvironment",
                  {{"http_proxy", "DEAD"}, {"all_proxy", "DEAD"}},
                  Text(),
                  false},
        RouteCase{"NamedProxyOverTheEnvironment", {{"http_proxy", "DEAD"}}, Text("LIVE"), true},
        RouteCase{"NamedProxyTakesEvenWhatNoProxyNames",
                  {{"no_proxy", "127.0.0.1"}},
                  Text("LIVE"),
                  true}),
    [](const auto& info) { return std::string(info.param.name); });

// A proxy nobody answers for is the proxy's failure, named or from the
// environment; a forum nobody answers for, with or without a proxy
// variable that does not apply to it, stays the forum's.
struct DeadCase {
  const char* name;
  bool deadProxyNamed;
  std::map<std::string, std::string> environment;  // "DEAD" stands for the dead proxy's URL
  bool forumDead;
  FailReason reason;
};

class DeadProxyTest : public ::testing::TestWithParam<DeadCase> {};

TEST_P(DeadProxyTest, TheReasonSaysWhoRefused) {
  const DeadCase& c = GetParam();
  const std::string dead = "http://" + kUser + ":" + kPassword + "@" + Loopback(DeadPort());
  std::map<std::string, std::string> environment;
  for (const auto& [name, value] : c.environment)
    environment[name] = value == "DEAD" ? dead : value;
  const ScopedProxyEnvironment scoped(environment);
  CaptureServer forum(
      [](const std::string&) { return testing::CannedReply{HttpResponse("page")}; });
  const std::string url =
      c.forumDead ? "http://" + Loopback(DeadPort()) + "/" : forum.BaseUrl() + "/";
  const FetchResult result =
      Fetch(url, c.deadProxyNamed ? std::optional<Text>(dead) : std::nullopt);
  EXPECT_EQ(result.outcome.end, FetchEnd::kFailed);
  EXPECT_EQ(result.outcome.reason, c.reason) << result.outcome.detail;
  EXPECT_EQ(result.outcome.detail.find(kPassword), std::string::npos) << result.outcome.detail;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DeadProxyTest,
    ::testing::Values(DeadCase{"Named", true, {}, false, FailReason::kProxyRefused},
                      DeadCase{"FromTheEnvironment",
                               false,
                               {{"http_proxy", "DEAD"}},
                               false,
                               FailReason::kProxyRefused},
                      DeadCase{"DeadForumDirect", false, {}, true, FailReason::kRefused},
                      DeadCase{"DeadForumWhileOnlyHttpsHasAProxy",
                               false,
                               {{"https_proxy", "DEAD"}},
                               true,
                               FailReason::kRefused},
                      DeadCase{"UnresolvableProxyInTheEnvironment",
                               false,
                               {{"http_proxy",
                                 "http://" + kUser + ":" + kPassword + "@proxy.invalid:3128"}},
                               false,
                               FailReason::kProxyNotFound}),
    [](const auto& info) { return std::string(info.param.name); });

// A SOCKS5 proxy named socks5h://: it carries the page (its log shows the
// connection it made for us), takes the right user and password only, and
// resolves the forum's host name itself: a name nobody can resolve fails at
// the proxy, not at our own resolver. A dead one refuses.
struct SocksCase {
  const char* name;
  bool proxyWantsCredentials;
  std::string credentials;  // put before the proxy's host
  std::string forumHost;    // "" for the forum's own address
  FetchEnd end;
  FailReason reason;
};

class SocksProxyTest : public ProxyTest, public ::testing::WithParamInterface<SocksCase> {};

TEST_P(SocksProxyTest, TheProxyCarriesThePageOrSaysWhy) {
  const SocksCase& c = GetParam();
  testing::SocksProxy proxy(c.proxyWantsCredentials ? kUser : "",
                            c.proxyWantsCredentials ? kPassword : "");
  ASSERT_TRUE(proxy.Running());
  const std::string forum = c.forumHost.empty() ? Loopback(forum_.Port()) : c.forumHost;
  const FetchResult result = Fetch("http://" + forum + "/f/like/furank?pn=1",
                                   "socks5h://" + c.credentials + Loopback(proxy.Port()));
  EXPECT_EQ(result.outcome.end, c.end) << result.outcome.detail;
  EXPECT_EQ(result.outcome.reason, c.reason) << result.outcome.detail;
  EXPECT_EQ(result.outcome.detail.find(kPassword), std::string::npos) << result.outcome.detail;
  if (c.end == FetchEnd::kFetched) {
    EXPECT_EQ(result.body, "page");
    EXPECT_NE(proxy.Log().find("connected to " + forum), std::string::npos) << proxy.Log();
  } else {
    EXPECT_TRUE(forum_.Requests().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SocksProxyTest,
    ::testing::Values(SocksCase{"Open", false, "", "", FetchEnd::kFetched, FailReason::kNone},
                      SocksCase{"CredentialsGiven", true, kUser + ":" + kPassword + "@", "",
                                FetchEnd::kFetched, FailReason::kNone},
                      SocksCase{"CredentialsMissing", true, "", "", FetchEnd::kFailed,
                                FailReason::kProxyAuth},
                      SocksCase{"CredentialsWrong", true, kUser + ":wrong@", "", FetchEnd::kFailed,
                                FailReason::kProxyAuth},
                      SocksCase{"TheProxyResolvesTheName", false, "", "forum.invalid",
                                FetchEnd::kFailed, FailReason::kProxyFailed}),
    [](const auto& info) { return std::string(info.param.name); });

// socks5:// (from the environment: the option refuses it) resolves the
// forum's host before the proxy is asked: a name not found is ours.
TEST_F(ProxyTest, ASocks5ProxyFromTheEnvironmentLeavesTheNameToUs) {
  testing::SocksProxy proxy;
  ASSERT_TRUE(proxy.Running());
  const ScopedProxyEnvironment scoped({{"all_proxy", "socks5://" + Loopback(proxy.Port())}});
  const FetchResult pageResult = Fetch(PageUrl(), std::nullopt);
  EXPECT_EQ(pageResult.outcome.end, FetchEnd::kFetched) << pageResult.outcome.detail;
  EXPECT_NE(proxy.Log().find("connected to " + Loopback(forum_.Port())), std::string::npos)
      << proxy.Log();
  const FetchResult result = Fetch("http://forum.invalid/", std::nullopt);
  EXPECT_EQ(result.outcome.end, FetchEnd::kFailed);
  EXPECT_EQ(result.outcome.reason, FailReason::kHostNotFound) << result.outcome.detail;
}

TEST(DeadSocksProxyTest, RefusesTheConnection) {
  const FetchResult result =
      Fetch("http://" + Loopback(DeadPort()) + "/",
            "socks5h://" + kUser + ":" + kPassword + "@" + Loopback(DeadPort()));
  EXPECT_EQ(result.outcome.end, FetchEnd::kFailed);
  EXPECT_EQ(result.outcome.reason, FailReason::kProxyRefused) << result.outcome.detail;
  EXPECT_EQ(result.outcome.detail.find(kPassword), std::string::npos) << result.outcome.detail;
}

// An https proxy: nginx's stream module speaks TLS with `certificate` on
// its own port and hands the connection on to a tinyproxy behind it.
class HttpsProxy {
 public:
  explicit HttpsProxy(const testing::ServerCertificate& certificate) {
    const std::string d = dir_.Path();
    process_ = testing::StartListeningServer(
        [&](int port) {
          dir_.Write("nginx.conf",
                     "load_module /usr/lib/nginx/modules/ngx_stream_module.so;\n"
                     "daemon off;\nmaster_process off;\nerror_log " +
                         d + "/error.log;\npid " + d +
                         "/nginx.pid;\nevents { worker_connections 64; }\n"
                         "stream {\n  server {\n    listen 127.0.0.1:" +
                         std::to_string(port) + " ssl;\n    ssl_certificate " +
                         certificate.certificate + ";\n    ssl_certificate_key " + certificate.key +
                         ";\n    proxy_pass " + Loopback(tinyproxy_.Port()) + ";\n  }\n}\n");
          return std::vector<std::string>{"nginx", "-p", d, "-c", d + "/nginx.conf"};
        },
        port_);
  }
  bool Running() const { return tinyproxy_.Running() && process_ != nullptr; }
  int Port() const { return port_; }

 private:
  TinyProxy tinyproxy_;
  testing::TempDir dir_;
  int port_ = 0;
  std::unique_ptr<testing::ChildProcess> process_;
};

// TLS to an https proxy is verified as to a web site: its certificate must
// come from a trusted authority, be current and name the proxy's host.
struct HttpsProxyCase {
  const char* name;
  testing::Validity validity;
  const char* host;  // the proxy is named by; the certificate is for localhost
  FetchEnd end;
  FailReason reason;
};

class HttpsProxyTest : public ProxyTest, public ::testing::WithParamInterface<HttpsProxyCase> {
 protected:
  void TearDown() override { SetCertificateAuthorityForTests(""); }
  testing::TestCertificateAuthority authority_;
};

TEST_P(HttpsProxyTest, TheProxysCertificateIsVerified) {
  const HttpsProxyCase& c = GetParam();
  ASSERT_TRUE(authority_.Made());
  HttpsProxy proxy(authority_.Issue("localhost", c.validity));
  ASSERT_TRUE(proxy.Running());
  SetCertificateAuthorityForTests(authority_.CertificatePath());
  const FetchResult result =
      Fetch(PageUrl(), "https://" + std::string(c.host) + ":" + std::to_string(proxy.Port()));
  EXPECT_EQ(result.outcome.end, c.end) << result.outcome.detail;
  EXPECT_EQ(result.outcome.reason, c.reason) << result.outcome.detail;
  EXPECT_EQ(LastRequestCameThroughProxy(), c.end == FetchEnd::kFetched);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HttpsProxyTest,
    ::testing::Values(HttpsProxyCase{"Trusted", testing::Validity::Current, "localhost",
                                     FetchEnd::kFetched, FailReason::kNone},
                      HttpsProxyCase{"Expired", testing::Validity::Expired, "localhost",
                                     FetchEnd::kFailed, FailReason::kTls},
                      HttpsProxyCase{"ForAnotherName", testing::Validity::Current, "127.0.0.1",
                                     FetchEnd::kFailed, FailReason::kTls}),
    [](const auto& info) { return std::string(info.param.name); });

// What may be said about a proxy: never its password.
struct NameCase {
  const char* name;
  Text given;
  Text shown;   // ProxyWithoutCredentials
  bool usable;  // ProxyNameProblem says nothing
};

class ProxyNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(ProxyNameTest, ShownWithoutCredentialsAndCheckedForUse) {
  const NameCase& c = GetParam();
  EXPECT_EQ(ProxyWithoutCredentials(c.given), c.shown);
  const std::string problem = ProxyNameProblem(c.given);
  EXPECT_EQ(problem.empty(), c.usable) << problem;
  EXPECT_EQ(problem.find(kPassword), std::string::npos) << problem;
  if (!c.usable) {
    EXPECT_NE(problem.find(c.shown), std::string::npos) << problem;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProxyNameTest,
    ::testing::Values(
        NameCase{"Http", "http://u:" + kPassword + "@127.0.0.1:3128", "http://127.0.0.1:3128",
                 true},
        NameCase{"Https", "https://u:" + kPassword + "@proxy.example:443",
                 "https://proxy.example:443", true},
        NameCase{"Socks5h", "socks5h://u:" + kPassword + "@[::1]:1080", "socks5h://[::1]:1080",
                 true},
        NameCase{"HostAndPort", "127.0.0.1:3128", "http://127.0.0.1:3128", true},
        NameCase{"NoPort", "http://proxy.example", "http://proxy.example", true},
        NameCase{"None", "", "", true},
        NameCase{"Socks5ResolvesLocally", "socks5://u:" + kPassword + "@h:1080", "socks5://h:1080",
                 false},
        NameCase{"OtherScheme", "ftp://u:" + kPassword + "@h:21", "ftp://h:21", false},
        NameCase{"NoHost", "http://u:" + kPassword + "@", "http://", false},
        NameCase{"Unreadable", "http://u:" + kPassword + "@h:99999", "http://h:99999", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProxyCredentialsInTextTest, EveryUrlLosesItsUserInformation) {
  EXPECT_EQ(WithoutCredentialsIn("Unsupported proxy scheme for 'socks9://u:" + kPassword +
                                 "@h:1' and http://a@b/c@d, ftp://x"),
            "Unsupported proxy scheme for 'socks9://h:1' and http://b/c@d, ftp://x");
}

}  // namespace
}  // namespace velkaro
