// The command line through a proxy: --proxy URL with and without
// credentials, the proxy environment variables and --proxy '' against a
// real tinyproxy (http) or microsocks (socks5h) in front of a forum on loopback; a dead proxy or
// one that wants credentials is a failed page with its reason; the password shows nowhere: not on
// standard error, not in the process list.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QFile>
#include <atomic>

#include "cli/command_line.h"
#include "support/acting_forum.h"
#include "support/cli_process.h"
#include "support/eventually.h"
#include "support/expected_names.h"

namespace velkaro {
namespace {

using testing::ActingForum;
using testing::CannedReply;
using testing::CliResult;
using testing::TinyProxy;

constexpr int kMembers = 40;
const QString kPassword = QStringLiteral("s3cretpw");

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

QString ProxyUrl(int port, const QString& credentials = {}) {
  return QStringLiteral("http://") + credentials + QStringLiteral("127.0.0.1:%1").arg(port);
}

// The proxy variables of the test's own environment left out, `set` added.
std::function<void(QProcessEnvironment&)> ProxyEnvironment(const std::map<QString, QString>& set) {
  return [set](QProcessEnvironment& environment) {
    for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "no_proxy", "HTTPS_PROXY",
                             "ALL_PROXY", "NO_PROXY"})
      environment.remove(QString::fromLatin1(name));
    for (const auto& [name, value] : set) environment.insert(name, value);
    environment.insert(QStringLiteral("VELKARO_PROBE_FIRST_RETRY_WAIT_MS"), QStringLiteral("50"));
  };
}

CliResult RunCli(const ActingForum& forum, const QStringList& arguments,
                 const std::map<QString, QString>& environment = {},
                 const std::function<void(QProcess&)>& whileRunning = {}) {
  return testing::RunCliProcess(
      VELKARO_COMMAND_LINE_PROBE,
      QStringList{QString::fromStdString(forum.Host()), QStringLiteral("--forum"),
                  QStringLiteral("abc"), QStringLiteral("--pages"), QStringLiteral("2")} +
          arguments,
      whileRunning, ProxyEnvironment(environment));
}

ActingForum::Act EveryPage() {
  return [](int page, int) {
    return ActingForum::MemberPage(page, kMembers);
  };
}

// How many member pages the proxy's log shows it carried.
int PagesCarried(const TinyProxy& proxy) {
  const std::string log = proxy.Log();
  int count = 0;
  for (std::size_t at = log.find("furank"); at != std::string::npos;
       at = log.find("furank", at + 1))
    ++count;
  return count;
}

TEST(ProxyOptionTest, PagesArriveThroughAProxyThatAsksForCredentials) {
  TinyProxy proxy("BasicAuth crawler " + kPassword.toStdString() + "\n");
  ASSERT_TRUE(proxy.Running());
  ActingForum forum(EveryPage());
  const CliResult result =
      RunCli(forum, {"--proxy", ProxyUrl(proxy.Port(), "crawler:" + kPassword + "@")});
  EXPECT_EQ(result.exitCode, kExitAllPagesFetched) << result.err.toStdString();
  EXPECT_TRUE(result.out == testing::ExpectedNamesUtf8({1, 2}, kMembers));
  EXPECT_GE(PagesCarried(proxy), 2) << proxy.Log();
}

// Which proxy a run takes: the environment's without --proxy, none with
// --proxy '' and the named one over the environment's. The proxy that must
// not be taken is dead, so a run that took it would fail.
struct RouteCase {
  const char* name;
  std::map<QString, QString> environment;  // "LIVE"/"DEAD" stand for the proxies' URLs
  QStringList arguments;                   // likewise
  bool throughProxy;
};

class ProxyRouteOptionTest : public ::testing::TestWithParam<RouteCase> {};

TEST_P(ProxyRouteOptionTest, TheRunTakesTheRightProxy) {
  const RouteCase& c = GetParam();
  TinyProxy proxy;
  ASSERT_TRUE(proxy.Running());
  auto fill = [&](QString value) {
    return value.replace(QStringLiteral("LIVE"), ProxyUrl(proxy.Port()))
        .replace(QStringLiteral("DEAD"), ProxyUrl(DeadPort()));
  };
  std::map<QString, QString> environment;
  for (const auto& [name, value] : c.environment) environment[name] = fill(value);
  QStringList arguments;
  for (const QString& argument : c.arguments) arguments << fill(argument);
  ActingForum forum(EveryPage());
  const CliResult result = RunCli(forum, arguments, environment);
  EXPECT_EQ(result.exitCode, kExitAllPagesFetched) << result.err.toStdString();
  EXPECT_TRUE(result.out == testing::ExpectedNamesUtf8({1, 2}, kMembers));
  EXPECT_EQ(PagesCarried(proxy) >= 2, c.throughProxy) << proxy.Log();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProxyRouteOptionTest,
    ::testing::Values(
        RouteCase{"Environment", {{"http_proxy", "LIVE"}}, {}, true},
        RouteCase{"NoProxyInTheEnvironment",
                  {{"http_proxy", "DEAD"}, {"no_proxy", "127.0.0.1"}},
                  {},
                  false},
        RouteCase{"EmptyOptionIgnoresTheEnvironment",
                  {{"http_proxy", "DEAD"}, {"all_proxy", "DEAD"}},
                  {"--proxy", ""},
                  false},
        RouteCase{"OptionOverTheEnvironment", {{"http_proxy", "DEAD"}}, {"--proxy=LIVE"}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A proxy that cannot carry the page fails it for the proxy's reason, said
// without the password; the forum is never reached.
enum class FailingProxy {
  kDead,                     // nobody listens on its port
  kHttpWithoutCredentials,   // tinyproxy with BasicAuth, given none
  kSocksWithoutCredentials,  // microsocks with a user and password, given none
  kSocksWrongCredentials,    // the same, given a wrong password
};

struct FailureCase {
  const char* name;
  FailingProxy proxy;
  bool fromEnvironment;
  const char* reason;
};

class ProxyFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ProxyFailureTest, APageFailsWithTheProxysReason) {
  const FailureCase& c = GetParam();
  TinyProxy proxy("BasicAuth crawler " + kPassword.toStdString() + "\n");
  ASSERT_TRUE(proxy.Running());
  testing::SocksProxy socks("crawler", kPassword.toStdString());
  ASSERT_TRUE(socks.Running());
  auto socksUrl = [&](const QString& credentials) {
    return QStringLiteral("socks5h://") + credentials +
           QStringLiteral("127.0.0.1:%1").arg(socks.Port());
  };
  QString url;
  switch (c.proxy) {
    case FailingProxy::kDead:
      url = ProxyUrl(DeadPort(), "crawler:" + kPassword + "@");
      break;
    case FailingProxy::kHttpWithoutCredentials:
      url = ProxyUrl(proxy.Port());
      break;
    case FailingProxy::kSocksWithoutCredentials:
      url = socksUrl({});
      break;
    case FailingProxy::kSocksWrongCredentials:
      url = socksUrl(QStringLiteral("crawler:wrong@"));
      break;
  }
  ActingForum forum(EveryPage());
  const CliResult result =
      c.fromEnvironment ? RunCli(forum, {"--retries", "0"}, {{QStringLiteral("http_proxy"), url}})
                        : RunCli(forum, {"--retries", "0", "--proxy", url});
  const std::string err = result.err.toStdString();
  EXPECT_EQ(result.exitCode, kExitSomePageFailed) << err;
  EXPECT_NE(err.find(std::string(c.reason) + "\n"), std::string::npos) << err;
  EXPECT_EQ(err.find(kPassword.toStdString()), std::string::npos) << err;
  EXPECT_TRUE(forum.PagesAsked().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProxyFailureTest,
    ::testing::Values(FailureCase{"Dead", FailingProxy::kDead, false,
                                  "proxy refused the connection"},
                      FailureCase{"DeadInTheEnvironment", FailingProxy::kDead, true,
                                  "proxy refused the connection"},
                      FailureCase{"NoCredentials", FailingProxy::kHttpWithoutCredentials, false,
                                  "proxy asks for credentials (407)"},
                      // SOCKS has no status to show.
                      FailureCase{"NoCredentialsForSocks", FailingProxy::kSocksWithoutCredentials,
                                  false, "proxy asks for credentials"},
                      FailureCase{"WrongCredentialsForSocks", FailingProxy::kSocksWrongCredentials,
                                  false, "proxy asks for credentials"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProxyOptionTest, PagesArriveThroughASocksProxyThatAsksForCredentials) {
  testing::SocksProxy proxy("crawler", kPassword.toStdString());
  ASSERT_TRUE(proxy.Running());
  ActingForum forum(EveryPage());
  const CliResult result = RunCli(
      forum,
      {"--proxy",
       QStringLiteral("socks5h://crawler:%1@127.0.0.1:%2").arg(kPassword).arg(proxy.Port())});
  EXPECT_EQ(result.exitCode, kExitAllPagesFetched) << result.err.toStdString();
  EXPECT_TRUE(result.out == testing::ExpectedNamesUtf8({1, 2}, kMembers));
  EXPECT_NE(proxy.Log().find("connected to " + forum.Host()), std::string::npos) << proxy.Log();
  EXPECT_EQ(result.err.toStdString().find(kPassword.toStdString()), std::string::npos);
}

TEST(ProxyOptionTest, AnUnusableProxyIsRefusedBeforeAnyRequestWithoutItsPassword) {
  ActingForum forum(EveryPage());
  for (const QString& url :
       {"ftp://crawler:" + kPassword + "@127.0.0.1:21",
        "socks5://crawler:" + kPassword + "@127.0.0.1:1080", "http://crawler:" + kPassword + "@"}) {
    const CliResult result = RunCli(forum, {"--proxy", url});
    const std::string err = result.err.toStdString();
    EXPECT_EQ(result.exitCode, kExitBadArguments) << err;
    EXPECT_NE(err.find("The proxy '"), std::string::npos) << err;
    EXPECT_EQ(err.find(kPassword.toStdString()), std::string::npos) << err;
  }
  EXPECT_TRUE(forum.PagesAsked().empty());
}

TEST(ProxyOptionTest, ThePasswordIsNotInTheProcessList) {
  TinyProxy proxy("BasicAuth crawler " + kPassword.toStdString() + "\n");
  ASSERT_TRUE(proxy.Running());
  ActingForum forum([](int page, int) {
    CannedReply reply = ActingForum::MemberPage(page, kMembers);
    reply.delayMs = 1000;  // the run is still going while its command line is read
    return reply;
  });
  QByteArray commandLine;
  const CliResult result =
      RunCli(forum, {"--proxy", ProxyUrl(proxy.Port(), "crawler:" + kPassword + "@")}, {},
             [&](QProcess& process) {
               ASSERT_TRUE(testing::Eventually([&] { return !forum.Requests().empty(); },
                                               std::chrono::seconds(20)));
               QFile file(QStringLiteral("/proc/%1/cmdline").arg(process.processId()));
               ASSERT_TRUE(file.open(QIODevice::ReadOnly));
               commandLine = file.readAll();
             });
  EXPECT_EQ(result.exitCode, kExitAllPagesFetched) << result.err.toStdString();
  EXPECT_TRUE(commandLine.contains("--proxy")) << commandLine.toStdString();
  EXPECT_FALSE(commandLine.contains(kPassword.toUtf8())) << commandLine.toStdString();
  EXPECT_TRUE(commandLine.contains(QStringLiteral("@127.0.0.1:%1").arg(proxy.Port()).toUtf8()))
      << commandLine.toStdString();
}

}  // namespace
}  // namespace velkaro
