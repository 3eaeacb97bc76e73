// FetchUrl against a capture server that records the exact request bytes.
#include "web/fetch_url.h"

#include <gtest/gtest.h>

#include <QTimer>
#include <chrono>
#include <thread>

#include "platform/uptime.h"
#include "platform/worker.h"
#include "support/eventually.h"
#include "support/servers.h"
#include "text/code_pages.h"
#include "web/request_headers.h"

namespace velkaro {
namespace {

using testing::CannedReply;
using testing::CaptureServer;
using testing::HttpResponse;
using namespace std::string_literals;

// Header lines of a captured request, without the request line.
std::vector<std::string> HeaderLines(const std::string& request) {
  std::vector<std::string> lines;
  std::size_t at = request.find("\r\n") + 2;
  // Stops at the blank line that ends the head: there the next line break is found at `at` itself,
  // so `end > at` fails and the body is never read as header lines.
  for (std::size_t end; (end = request.find("\r\n", at)) != std::string::npos && end > at;
       at = end + 2) {
    lines.push_back(request.substr(at, end - at));
  }
  return lines;
}

std::string RequestLine(const std::string& request) {
  return request.substr(0, request.find("\r\n"));
}

// Needs a request that holds a blank line. Only the first one counts, so blank lines and zero
// bytes inside the body are kept.
std::string Body(const std::string& request) {
  return request.substr(request.find("\r\n\r\n") + 4);
}

// Gives the first line that starts with `prefix`, or -1. The comparison minds case, and a short
// prefix such as "Cookie" matches whatever follows it.
int IndexOf(const std::vector<std::string>& lines, const std::string& prefix) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind(prefix, 0) == 0) return static_cast<int>(i);
  }
  return -1;
}

class FetchUrlTest : public ::testing::Test {
 protected:
  // Runs before the members are destroyed, so workers of abandoned fetches get their time to end
  // while the server is still there.
  void TearDown() override { EXPECT_TRUE(WaitForLiveWorkers(3000)) << "a worker was left behind"; }

  // Declared before the server, so that the server's threads have ended
  // when it goes: a late request of an abandoned fetch still reads it.
  CannedReply reply{HttpResponse("ok")};
  // Reads `reply` anew for each request, so a test can change the answer between two fetches.
  CaptureServer server{[this](const std::string&) {
    return reply;
  }};
};

TEST_F(FetchUrlTest, DefaultGetCarriesTheDefaultLinesInOrder) {
  Text url = server.BaseUrl() + "/f/like/furank?kw=%61&pn=1";
  EXPECT_EQ(FetchUrl(url), "ok");
  ASSERT_EQ(server.Requests().size(), 1u);
  const std::string request = server.Requests()[0];
  EXPECT_EQ(RequestLine(request), "GET /f/like/furank?kw=%61&pn=1 HTTP/1.1");
  const auto lines = HeaderLines(request);
  const int accept = IndexOf(lines, "Accept: image/gif, image/bmp");
  const int referer = IndexOf(lines, "Referer: " + url);
  const int language = IndexOf(lines, "Accept-Language: zh-cn");
  // Together these three checks also prove presence: the first rules out -1 for Accept, and the
  // other two must each be greater than the one before.
  EXPECT_GE(accept, 0);
  EXPECT_GT(referer, accept);
  EXPECT_GT(language, referer);
  EXPECT_GE(IndexOf(lines, "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1;"),
            0);
  EXPECT_EQ(IndexOf(lines, "Cookie"), -1);
  // This is the line libcurl adds by itself when no Accept is given; it must not appear beside the
  // default one.
  EXPECT_EQ(IndexOf(lines, "Accept: */*"), -1);
}

// In the two optional members nullopt means the caller left the option out, which is a different
// input from 0 or from empty data.
struct MethodCase {
  std::string name;
  std::optional<int> method;
  std::optional<Bytes> postData;
  std::string requestLine;
  std::string body;
};

// Adds a parameter to the fixture under a new suite name, so that the plain tests of FetchUrlTest
// are not tied to the table.
class FetchMethodTest : public FetchUrlTest, public ::testing::WithParamInterface<MethodCase> {};

TEST_P(FetchMethodTest, SendsTheMethodAndBody) {
  const MethodCase& c = GetParam();
  Text url = server.BaseUrl() + "/m";
  FetchOptions options;
  options.method = c.method;
  options.postData = c.postData;
  FetchUrl(url, options);
  ASSERT_EQ(server.Requests().size(), 1u);
  const std::string request = server.Requests()[0];
  EXPECT_EQ(RequestLine(request), c.requestLine);
  EXPECT_EQ(Body(request), c.body);
  const auto lines = HeaderLines(request);
  // The two body headers must be there exactly when a body was sent. For "a=1&b=\0z" the length is
  // 8; a body cut at its zero byte would give 6.
  const bool hasBody = !c.body.empty();
  EXPECT_EQ(IndexOf(lines, "Content-Type: application/x-www-form-urlencoded") >= 0, hasBody);
  EXPECT_EQ(IndexOf(lines, "Content-Length: " + std::to_string(c.body.size())) >= 0, hasBody);
}

// Only method 1 posts. 0, 2, -1 and a missing method all become GET, and data given with method 2
// is dropped.
INSTANTIATE_TEST_SUITE_P(
    Cases, FetchMethodTest,
    ::testing::Values(MethodCase{"NotGiven", std::nullopt, std::nullopt, "GET /m HTTP/1.1", ""},
                      MethodCase{"Zero", 0, std::nullopt, "GET /m HTTP/1.1", ""},
                      MethodCase{"Two", 2, "ignored", "GET /m HTTP/1.1", ""},
                      MethodCase{"Negative", -1, std::nullopt, "GET /m HTTP/1.1", ""},
                      MethodCase{"PostWithData", 1, "a=1&b=\0z"s, "POST /m HTTP/1.1", "a=1&b=\0z"s},
                      MethodCase{"PostWithoutData", 1, std::nullopt, "POST /m HTTP/1.1", ""}),
    [](const auto& info) { return info.param.name; });

TEST_F(FetchUrlTest, CallersLinesCookiesAndAgentAreSent) {
  Text url = server.BaseUrl() + "/h";
  FetchOptions options;
  // The blank line in the middle would end the header block if it were passed on, and "X-Two"
  // would become the start of a body. The line without a colon is there for its effect on the
  // Referer checked below.
  options.headers = "X-One: 1\r\n\r\nX-Two: 2\r\nRefererNo\r\nUser-Agent: Bot/7\r\n";
  options.cookies = "sid=42";
  FetchUrl(url, options);
  ASSERT_EQ(server.Requests().size(), 1u) << "a blank line let a second request through";
  const auto lines = HeaderLines(server.Requests()[0]);
  EXPECT_GE(IndexOf(lines, "X-One: 1"), 0);
  EXPECT_GE(IndexOf(lines, "X-Two: 2"), 0);
  // The prefix covers both forms: "RefererNo" itself is not sent, and the Referer line that a
  // fetch otherwise adds is missing too.
  EXPECT_EQ(IndexOf(lines, "Referer"), -1);
  EXPECT_GE(IndexOf(lines, "User-Agent: Bot/7"), 0);
  EXPECT_GE(IndexOf(lines, "Cookie: sid=42"), 0);
  EXPECT_EQ(Body(server.Requests()[0]), "");
}

TEST_F(FetchUrlTest, WholeHeaderBlockAndCookiePairsComeBack) {
  // Long enough to show whether a single header line of over 5000 bytes comes back uncut.
  const std::string bigHeader = "X-Big: " + std::string(5000, 'b') + "\r\n";
  reply = {HttpResponse(
      "body", bigHeader + "Set-Cookie: a=1; Path=/\r\nSet-Cookie: b=2\r\nSet-Cookie: c\r\n")};
  Text url = server.BaseUrl() + "/c";
  // Filled beforehand, so the checks show that the old contents are replaced and not added to.
  Text headers = "old", cookies = "old";
  FetchOptions options;
  options.returnedHeaders = &headers;
  options.returnedCookies = &cookies;
  EXPECT_EQ(FetchUrl(url, options), "body");
  EXPECT_EQ(headers.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  EXPECT_NE(headers.find(bigHeader), std::string::npos);
  EXPECT_NE(headers.find("Set-Cookie: c\r\n"), std::string::npos);
  // Each of the three Set-Cookie lines adds one semicolon, but text comes only from the line that
  // has a semicolon of its own: "a=1; Path=/" gives "a=1", while "b=2" and "c" give nothing.
  EXPECT_EQ(cookies, "a=1;;;");
}

TEST_F(FetchUrlTest, CookieFromOneResponseGoesWithTheNextRequest) {
  reply = {HttpResponse("set", "Set-Cookie: token=abc; Path=/\r\n")};
  Text first = server.BaseUrl() + "/login";
  FetchUrl(first);
  // The second reply sets no cookie, and the second fetch passes none, so the Cookie line checked
  // below can only come from what the first response stored.
  reply = {HttpResponse("next")};
  Text second = server.BaseUrl() + "/next";
  FetchUrl(second);
  ASSERT_EQ(server.Requests().size(), 2u);
  EXPECT_GE(IndexOf(HeaderLines(server.Requests()[1]), "Cookie: token=abc"), 0);
}

TEST_F(FetchUrlTest, HttpsInTheQueryDoesNotMakeItHttps) {
  Text url = server.BaseUrl() + "/r?next=https://elsewhere/";
  EXPECT_EQ(FetchUrl(url), "ok");
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(RequestLine(server.Requests()[0]), "GET /r?next=https://elsewhere/ HTTP/1.1");
}

TEST_F(FetchUrlTest, SchemeRuleWritesBackAndBlankUrlDoesNothing) {
  Text url = "127.0.0.1:" + std::to_string(server.Port()) + "/s";
  EXPECT_EQ(FetchUrl(url), "ok");
  EXPECT_EQ(url, server.BaseUrl() + "/s");

  // The two-byte pair between the spaces counts as blank as well. A blank URL ends the fetch
  // before anything is touched, so the URL and the headers keep their old contents.
  Text blank = "  \xA1\xA1 ";
  Text headers = "kept";
  FetchOptions options;
  options.returnedHeaders = &headers;
  EXPECT_EQ(FetchUrl(blank, options), "");
  EXPECT_EQ(blank, "  \xA1\xA1 ");
  EXPECT_EQ(headers, "kept");
  // Still the one request of the first fetch.
  EXPECT_EQ(server.Requests().size(), 1u);

  // Tabs do not count as blank: the scheme is added and written back although the fetch then gives
  // nothing.
  Text tabs = "\t\t";
  EXPECT_EQ(FetchUrl(tabs), "");
  EXPECT_EQ(tabs, "http://\t\t");
}

TEST_F(FetchUrlTest, BodyModesConvertOnlyWhatPrecedesAZeroByte) {
  reply = {HttpResponse("\xE8\xB4\xB4\xE5\x90\xA7\0tail"s)};  // 贴吧 in UTF-8
  Text url = server.BaseUrl() + "/u";
  // Without a body mode the bytes come back as received, the zero byte and the tail included.
  EXPECT_EQ(FetchUrl(url), "\xE8\xB4\xB4\xE5\x90\xA7\0tail"s);
  FetchOptions utf8;
  utf8.bodyMode = 1;
  // Mode 1 turns the six UTF-8 bytes into four and ends at the zero byte, so "tail" is gone.
  EXPECT_EQ(FetchUrl(url, utf8), "\xCC\xF9\xB0\xC9");
  reply = {HttpResponse("\xB6\x4B\xA7\x61")};  // 貼吧 in Big5
  FetchOptions big5;
  big5.bodyMode = 2;
  // The same four bytes as from the UTF-8 text, although the Big5 source writes the first
  // character in its traditional form: mode 2 also changes it to the simplified one.
  EXPECT_EQ(FetchUrl(url, big5), "\xCC\xF9\xB0\xC9");
}

TEST_F(FetchUrlTest, SilentServerTimesOutAtTheLimitWhileEventsFlow) {
  reply = {"", -1};
  Text url = server.BaseUrl() + "/slow";
  Text headers = "kept";
  FetchOptions options;
  options.timeoutSeconds = 1;
  options.returnedHeaders = &headers;
  // Set to show that the time-out message is returned as it is and not put through the body's
  // conversion.
  options.bodyMode = 1;
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
  ticker.start(50);
  const std::int64_t start = UptimeMs();
  EXPECT_EQ(FetchUrl(url, options), TimeoutMessage());
  const std::int64_t elapsed = UptimeMs() - start;
  EXPECT_GE(elapsed, 1000);
  // Ends at the limit, not never: the server stays silent. Ten times the
  // limit, for a busy machine.
  EXPECT_LT(elapsed, 10 * 1000);
  // At 50 ms about twenty ticks fit into the second; asking for ten leaves room for a slow
  // machine.
  EXPECT_GE(ticks, 10) << "window events were not dispatched during the wait";
  // A time-out leaves the caller's headers alone, unlike a refused connection, which empties them.
  EXPECT_EQ(headers, "kept");
  EXPECT_TRUE(WaitForLiveWorkers(1500)) << "the abandoned worker did not end";
}

TEST_F(FetchUrlTest, LimitKeptAsADeadlineWhenInputKeepsWakingTheWait) {
  reply = {"", -1};
  Text url = server.BaseUrl() + "/slow";
  FetchOptions options;
  options.timeoutSeconds = 1;
  // Nothing is connected to this timer: its firing alone is enough to wake the event loop.
  QTimer ticker;
  ticker.start(300);  // wakes the wait three times before the limit
  const std::int64_t start = UptimeMs();
  EXPECT_EQ(FetchUrl(url, options), TimeoutMessage());
  // A limit counted again at every wake-up would never end.
  EXPECT_LT(UptimeMs() - start, 10 * 1000);
}

TEST_F(FetchUrlTest, ZeroAndNegativeLimitsTimeOutAtOnce) {
  Text url = server.BaseUrl() + "/z";
  // The server here does answer, so the message shows that the limit had run out before an answer
  // could count.
  for (int seconds : {0, -5}) {
    FetchOptions options;
    options.timeoutSeconds = seconds;
    const std::int64_t start = UptimeMs();
    EXPECT_EQ(FetchUrl(url, options), TimeoutMessage());
    EXPECT_LT(UptimeMs() - start, 2000);
  }
  FetchOptions huge;
  // In milliseconds this value no longer fits into an int, so the limit has to be computed in a
  // wider type.
  huge.timeoutSeconds = INT_MAX;  // no overflow: a long limit, not a negative one
  EXPECT_EQ(FetchUrl(url, huge), "ok");
}

// Waits without dispatching events, as a caller busy with other work does.
void BusyFor(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

TEST_F(FetchUrlTest, PendingFetchEndedInTimeGivesItsBodyHoweverLateItIsFinished) {
  Text url = server.BaseUrl() + "/early";
  Text headers;
  FetchOptions options;
  options.timeoutSeconds = 1;
  options.returnedHeaders = &headers;
  PendingFetch fetch(url, options);
  BusyFor(1300);  // the answer came long before the limit; the caller looks after it
  // By now 1.3 s have passed and the limit was 1 s, so Finish must look for a finished answer
  // before it looks at the clock.
  EXPECT_EQ(fetch.Finish(), "ok");
  EXPECT_EQ(headers.rfind("HTTP/1.1 200", 0), 0u) << headers;
}

TEST_F(FetchUrlTest, PendingFetchLimitCountsFromItsStart) {
  reply = {"", -1};
  Text url = server.BaseUrl() + "/slow";
  FetchOptions options;
  options.timeoutSeconds = 1;
  const std::int64_t start = UptimeMs();
  PendingFetch fetch(url, options);
  BusyFor(3000);  // past the limit: counted from the start, Finish ends at once
  EXPECT_EQ(fetch.Finish(), TimeoutMessage());
  const std::int64_t elapsed = UptimeMs() - start;
  // The server never answers, so 3 s of other work followed by an immediate end is the only way to
  // stay within this bound.
  EXPECT_GE(elapsed, 3000);
  // Counted from the wait it would end at 4 s.
  EXPECT_LT(elapsed, 3000 + 800) << "the limit was counted from the wait, not from the start";
}

TEST_F(FetchUrlTest, PendingFetchLeftUnfinishedAbandonsItsRequest) {
  reply = {"", -1};
  Text url = server.BaseUrl() + "/slow";
  {
    // The inner scope matters: leaving it destroys the fetch without Finish, and that has to end
    // the request.
    PendingFetch fetch(url, FetchOptions{});
    // Waits until the request has reached the server, so that the worker is caught waiting for an
    // answer and not still connecting.
    ASSERT_TRUE(testing::Eventually([&] { return server.Requests().size() == 1; },
                                    std::chrono::milliseconds(2000)));
  }
  EXPECT_TRUE(WaitForLiveWorkers(1500)) << "the worker kept waiting for the answer";
}

TEST_F(FetchUrlTest, PendingFetchOfABlankUrlSendsNothing) {
  Text url = "  ";
  PendingFetch fetch(url, FetchOptions{});
  EXPECT_EQ(fetch.Finish(), "");
  EXPECT_EQ(LiveWorkerCount(), 0);
}

TEST_F(FetchUrlTest, TimeoutMessageIsTheFixedText) {
  // The message is held in GBK while the literal in this file is UTF-8, so it goes through UTF-16
  // to be compared.
  EXPECT_EQ(Utf16ToText(TextToUtf16(TimeoutMessage(), kCodePageGbk), kCodePageUtf8),
            "超时返回，指定网站不能访问，或者你的网络出现问题，你可以把参数中的＂超时返回＂的值设置"
            "长一些。");
}

TEST_F(FetchUrlTest, RefusedConnectionGivesEmptyResults) {
  // Nothing is expected to listen on a port that was just found free, so the connection is
  // refused.
  Text url = "http://127.0.0.1:" + std::to_string(testing::FreePort()) + "/";
  Text headers = "old", cookies = "old";
  FetchOptions options;
  options.returnedHeaders = &headers;
  options.returnedCookies = &cookies;
  options.cookies = "mine=1";
  EXPECT_EQ(FetchUrl(url, options), "");
  EXPECT_EQ(headers, "");
  // The caller's own "mine=1" is not handed back either: only cookies from a response are
  // returned.
  EXPECT_EQ(cookies, "");
}

TEST_F(FetchUrlTest, ResetMidBodyKeepsWhatArrived) {
  const std::string full = HttpResponse(std::string(100000, 'x'));
  reply = {full, 0, full.size() / 2};
  Text url = server.BaseUrl() + "/reset";
  // The cut at half of the reply counts the head too, so the body bytes sent are that half less
  // the head and its blank line.
  const std::size_t bodyBytesSent = full.size() / 2 - full.find("\r\n\r\n") - 4;
  EXPECT_EQ(FetchUrl(url), std::string(bodyBytesSent, 'x'));
}

// The agent comes from the caller's own header lines, not from the lines
// added to them, such as the Referer that repeats the URL.
TEST_F(FetchUrlTest, UserAgentWrittenInTheUrlIsNotTheAgent) {
  Text url = server.BaseUrl() + "/p?User-Agent:zz";
  EXPECT_EQ(FetchUrl(url), "ok");
  ASSERT_EQ(server.Requests().size(), 1u);
  const auto lines = HeaderLines(server.Requests()[0]);
  EXPECT_GE(IndexOf(lines, "Referer: " + url), 0);
  EXPECT_GE(IndexOf(lines, std::string("User-Agent: ") + kDefaultAgent), 0);
  EXPECT_EQ(IndexOf(lines, "User-Agent: zz"), -1);
}

// A line break in the URL can end no header line: not through the Referer
// that repeats the URL, nor in the request line.
TEST_F(FetchUrlTest, LineBreaksInTheUrlWriteNoHeaderLines) {
  const std::string injected = "/echo?a=1\r\nX-Injected: yes\r\nHost: evil.example";
  Text url = server.BaseUrl() + injected;
  EXPECT_EQ(FetchUrl(url), "ok");
  ASSERT_EQ(server.Requests().size(), 1u);
  const std::string request = server.Requests()[0];
  // In the request line the spaces are escaped along with the line breaks, since a bare space
  // would end the target early. The Referer below keeps its spaces and has only the line breaks
  // escaped.
  EXPECT_EQ(RequestLine(request),
            "GET /echo?a=1%0D%0AX-Injected:%20yes%0D%0AHost:%20evil.example HTTP/1.1");
  const auto lines = HeaderLines(request);
  EXPECT_EQ(IndexOf(lines, "X-Injected"), -1);
  EXPECT_EQ(IndexOf(lines, "Host: evil.example"), -1);
  EXPECT_GE(IndexOf(lines, "Host: 127.0.0.1:" + std::to_string(server.Port())), 0);
  EXPECT_GE(IndexOf(lines, "Referer: " + server.BaseUrl() +
                               "/echo?a=1%0D%0AX-Injected: yes%0D%0AHost: evil.example"),
            0);
}

struct TargetCase {
  std::string name;
  std::string afterAuthority;  // written right after "http://127.0.0.1:<port>"
  std::string requestLine;
};

// A suite of its own on the common fixture, so the server still answers "ok" and only the request
// line differs from row to row.
class RequestTargetTest : public FetchUrlTest, public ::testing::WithParamInterface<TargetCase> {};

TEST_P(RequestTargetTest, AsksForThePathAndQueryOnly) {
  Text url = server.BaseUrl() + GetParam().afterAuthority;
  EXPECT_EQ(FetchUrl(url), "ok");
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(RequestLine(server.Requests()[0]), GetParam().requestLine);
}

// Two rules meet here: a fragment is never sent, and an empty path becomes "/", also when a query
// follows directly, so "?x=1" is asked for as "/?x=1".
INSTANTIATE_TEST_SUITE_P(
    Cases, RequestTargetTest,
    ::testing::Values(TargetCase{"QueryRightAfterThePort", "?x=1", "GET /?x=1 HTTP/1.1"},
                      TargetCase{"QueryWithColonAndSlash", "?t=a:b/c", "GET /?t=a:b/c HTTP/1.1"},
                      TargetCase{"FragmentRightAfterThePort", "#top", "GET / HTTP/1.1"},
                      TargetCase{"FragmentLeftOut", "/p?q=1#top", "GET /p?q=1 HTTP/1.1"},
                      TargetCase{"NothingAfterThePort", "", "GET / HTTP/1.1"}),
    [](const auto& info) { return info.param.name; });

// Written without a port, a URL goes to the scheme's port, which no test
// server can own; a capture server taking the part of the proxy sees where
// the request goes (the proxy is told no port when it is the scheme's).
// The host is the one libcurl's URL parser reads: never the user name, nor
// a host whose name also occurs in "http".
struct DefaultPortCase {
  std::string name;
  std::string url;
  std::string requestLine;
  std::string hostLine = "Host: 127.0.0.2";
};

class DefaultPortTest : public FetchUrlTest,
                        public ::testing::WithParamInterface<DefaultPortCase> {};

TEST_P(DefaultPortTest, GoesToTheSchemesPortAndPath) {
  Text url = GetParam().url;
  FetchOptions options;
  // The capture server is named as the proxy, so the hosts in the table are never contacted and
  // need not exist.
  options.proxy = "127.0.0.1:" + std::to_string(server.Port());
  EXPECT_EQ(FetchUrl(url, options), "ok");
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(RequestLine(server.Requests()[0]), GetParam().requestLine);
  const auto lines = HeaderLines(server.Requests()[0]);
  EXPECT_NE(std::find(lines.begin(), lines.end(), GetParam().hostLine), lines.end());
  EXPECT_EQ(IndexOf(lines, "Authorization"), -1);
  // Looks through the whole request, because the user name must not turn up in the request line or
  // the Referer either.
  EXPECT_EQ(server.Requests()[0].find("user:"), std::string::npos) << "user information sent";
}

// Each row has something that could be misread: "81" before the "@" looks like a port, "t" also
// occurs inside "http", and the colons of the IPv6 address are not port separators.
INSTANTIATE_TEST_SUITE_P(
    Cases, DefaultPortTest,
    ::testing::Values(DefaultPortCase{"QueryRightAfterTheHost", "http://127.0.0.2?x=1",
                                      "GET http://127.0.0.2/?x=1 HTTP/1.1"},
                      DefaultPortCase{"EmptyPort", "http://127.0.0.2:/y",
                                      "GET http://127.0.0.2/y HTTP/1.1"},
                      DefaultPortCase{"EmptyPortBeforeAQuery", "http://127.0.0.2:?x=1",
                                      "GET http://127.0.0.2/?x=1 HTTP/1.1"},
                      DefaultPortCase{"UserInformationIsNeitherHostNorSent",
                                      "http://user:81@127.0.0.2/p",
                                      "GET http://127.0.0.2/p HTTP/1.1"},
                      DefaultPortCase{"HostNameInsideTheScheme", "http://t/x",
                                      "GET http://t/x HTTP/1.1", "Host: t"},
                      DefaultPortCase{"Ipv6Literal", "http://[::2]/x?y",
                                      "GET http://[::2]/x?y HTTP/1.1", "Host: [::2]"}),
    [](const auto& info) { return info.param.name; });

// Without a proxy option the environment's applies (proxy_test.cpp); an
// empty one keeps it out.
TEST_F(FetchUrlTest, EnvironmentProxyNeverAppliesToAnEmptyProxy) {
  // Points the environment at a port where nothing should listen, so a fetch that used this proxy
  // would fail instead of giving "ok".
  setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(testing::FreePort())).c_str(), 1);
  setenv("HTTP_PROXY", getenv("http_proxy"), 1);
  Text url = server.BaseUrl() + "/direct";
  FetchOptions direct;
  // An assigned but empty proxy is not the same as one left out: it asks for a direct connection.
  direct.proxy = Text();
  EXPECT_EQ(FetchUrl(url, direct), "ok");
  // The environment belongs to the whole process, so later tests would inherit the dead proxy. The
  // check above is an EXPECT, so these lines run even when it fails.
  unsetenv("http_proxy");
  unsetenv("HTTP_PROXY");
}

}  // namespace
}  // namespace velkaro
