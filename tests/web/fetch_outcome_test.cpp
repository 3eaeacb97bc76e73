// How an exchange ended, as PendingFetch::Wait tells it: each fault of a
// capture server on loopback, the ends only the waiting side sees (time-out,
// abandoned), and https that never goes down to plain http.
#include <gtest/gtest.h>

#include <QTimer>

#include "platform/worker.h"
#include "support/servers.h"
#include "support/tls.h"
#include "web/curl_session.h"
#include "web/fetch_outcome.h"
#include "web/fetch_url.h"
#include "web/request_worker.h"

namespace velkaro {

// googletest finds PrintTo by argument-dependent lookup, which passes over the unnamed namespace
// below, so this overload has to stand outside it. A failed comparison then prints the name of the
// end instead of a raw value.
void PrintTo(FetchEnd end, std::ostream* out) {
  *out << FetchEndName(end);
}
void PrintTo(FailReason reason, std::ostream* out) {
  *out << FailReasonName(reason);
}

namespace {

using testing::CannedReply;
using testing::CaptureServer;
using testing::HttpResponse;

// The body cap in the cases about it, so that going past it takes a kilobyte.
constexpr std::size_t kTestCapBytes = 1000;

// The limit for cases that are not about time-outs. Loopback exchanges end well within it, so a
// fetch that hangs shows up as a wrong end after ten seconds instead of blocking the run.
constexpr int kTimeoutSeconds = 10;

const std::string kChunkedHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
// Chunk sizes are hexadecimal: the first "10" announces 16 bytes and all of them follow, the
// second announces 16 more but only 5 come. A client that keeps what arrived therefore holds 21
// bytes, and never sees the closing zero chunk.
const std::string kChunkedCut = kChunkedHead + "10\r\n0123456789abcdef\r\n10\r\n01234";

// A 200 whose body of 200000 bytes is reset after its first `bodyBytes`.
CannedReply ResetAfterBodyBytes(std::size_t bodyBytes) {
  const std::string whole = HttpResponse(std::string(200000, 'x'));
  // The cut is counted from the first byte of the reply, so the head has to be added: the offset
  // of the blank line, its 4 bytes, then `bodyBytes`. With 100000 the client gets the whole head
  // and half of the body.
  return {whole, 0, whole.find("\r\n\r\n") + 4 + bodyBytes};
}

// Kept open, as a server that keeps connections alive does: a closed one
// may be reset under libcurl's next request.
CannedReply Redirect(const std::string& location) {
  // Members are given by position: npos, for no cut, has to be written out so that the last one,
  // which keeps the connection open, can be set.
  return {HttpResponse("moved", "Location: " + location + "\r\n", "302 Found"), 0,
          std::string::npos, true};
}

// Chooses the reply from the path alone and keeps no state between requests, so a redirect chain
// has to carry its position in the path itself.
CannedReply Fault(const std::string& request) {
  // Expects a GET: "GET " takes 4 characters and the path runs to the next space, so "GET /hop/0
  // HTTP/1.1" gives "/hop/0".
  const std::string path = request.substr(4, request.find(' ', 4) - 4);
  if (path == "/missing") return {HttpResponse("missing", "", "404 Not Found")};
  if (path == "/broken") return {HttpResponse("broken", "", "500 Internal Server Error")};
  if (path.starts_with("/hop/")) {
    // The number after "/hop/" is the position in the chain: 0, 1 and 2 each redirect to the next,
    // and 3 answers "end". Starting at /hop/0 that makes three redirects and four requests.
    const int hop = std::stoi(path.substr(5));
    return hop < 3 ? Redirect("/hop/" + std::to_string(hop + 1)) : CannedReply{HttpResponse("end")};
  }
  // Redirects to itself, so only the client's own limit on redirects can end the exchange.
  if (path == "/loop") return Redirect("/loop");
  // If this redirect were followed, the file's contents would come back as the body; the case
  // expects an empty one.
  if (path == "/to-file") return Redirect("file:///etc/passwd");
  if (path == "/reset-body") return ResetAfterBodyBytes(100000);
  if (path == "/nothing") return {""};  // closed without a byte
  if (path == "/short") return {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort"};
  if (path == "/chunked-cut") return {kChunkedCut};
  // Sends the same bytes as /chunked-cut and resets after the last of them. Only the way the
  // connection ends differs, which is what separates kReset from kCutShort in the table.
  if (path == "/chunked-reset") return {kChunkedCut, 0, kChunkedCut.size()};
  if (path.starts_with("/bytes/"))
    return {HttpResponse(std::string(std::stoul(path.substr(7)), 'c'))};
  // The server stays silent and leaves the connection open, so the end must come from the waiting
  // side.
  if (path == "/never") return {"", -1};
  // Any path not named above lands here, "/ok" included, so a mistyped target in the table gets a
  // 200 and not an error.
  return {HttpResponse("ok")};
}

// Tells UrlFor how to read `target`: as a path on the fixture's server, as a path on a port where
// a refusal is expected, or as the complete URL.
enum class Where { kCapture, kFreePort, kAsWritten };

// One row of the table below. Rows are filled by position, so reordering members changes what they
// mean, and a row that sets a late member must spell out those before it: the time-out row writes
// "" and 0 to reach its limit of 1 second.
struct OutcomeCase {
  // Becomes part of the googletest name, so it must be unique in the table and hold only letters
  // and digits.
  std::string name;
  Where where;
  std::string target;  // the path on the capture server, or the URL itself
  FetchEnd end;
  // kNone unless `end` is kFailed; a time-out or an abandoned fetch has no reason of its own.
  FailReason reason;
  // The status of the last response received, even if the exchange failed afterwards; 0 when no
  // response head arrived.
  int httpStatus;
  // What is left to the caller, also after a failure: a body that was reset or cut short keeps the
  // bytes that came.
  std::string body;
  // Where the exchange ended: a path on the capture server, else a URL; "": where it began.
  std::string finalUrl = "";
  // 0 does not mean a cap of no bytes: rows that leave it out still expect bodies, one of them
  // 100000 bytes long.
  std::size_t capBytes = 0;  // when given: the body cap for the exchange
  int timeoutSeconds = kTimeoutSeconds;
  int abandonAfterMs = -1;  // when given: abandonWhen says true from then on
};
void PrintTo(const OutcomeCase& c, std::ostream* out) {
  *out << c.name;
}

// Shared by the table and by the plain TEST_F cases further down. Those have no parameter, so
// GetParam may be called only in TEST_P bodies, not in the set-up or tear-down here.
class FetchOutcomeTest : public ::testing::TestWithParam<OutcomeCase> {
 protected:
  // The cap outlives the fixture, so it is put back here, or a cap of 1000 bytes would reach the
  // next test. The wait for workers comes while `server` still exists, since members are destroyed
  // only after TearDown.
  void TearDown() override {
    SetBodyCapForTests(0);
    EXPECT_TRUE(WaitForLiveWorkers(3000)) << "a worker was left behind";
  }

  // Asks for a new free port on every call, so a test must call it once and keep the result.
  Text UrlFor(const OutcomeCase& c) const {
    switch (c.where) {
      case Where::kCapture:
        return server.BaseUrl() + c.target;
      case Where::kFreePort:
        return "http://127.0.0.1:" + std::to_string(testing::FreePort()) + c.target;
      case Where::kAsWritten:
        return c.target;
    }
    return c.target;
  }
  // The capture server's port is known only at run time, so a table row can give just the path; a
  // leading "/" marks it, and anything else, such as the file URL, is compared as written.
  Text FinalUrlFor(const OutcomeCase& c, const Text& asked) const {
    if (c.finalUrl.empty()) return asked;
    return c.finalUrl.starts_with("/") ? server.BaseUrl() + c.finalUrl : c.finalUrl;
  }

  // Each test gets a server of its own, so its counts of requests and connections start at zero.
  CaptureServer server{Fault};
};

TEST_P(FetchOutcomeTest, WaitTellsHowTheExchangeEnded) {
  const OutcomeCase& c = GetParam();
  Text url = UrlFor(c);
  // A fetch can write to its caller's URL, as the scheme rule does, so the expected value is taken
  // from a copy made beforehand.
  const Text asked = url;
  FetchOptions options;
  options.timeoutSeconds = c.timeoutSeconds;
  // The timer fires on this thread, from the events dispatched during Wait, so a plain bool is
  // enough. It is declared before `fetch` because the condition holds a reference to it.
  bool abandon = false;
  if (c.abandonAfterMs >= 0) {
    options.abandonWhen = [&abandon] {
      return abandon;
    };
    QTimer::singleShot(c.abandonAfterMs, [&abandon] { abandon = true; });
  }
  // Must come before the fetch is constructed, because the constructor already starts the request.
  SetBodyCapForTests(c.capBytes);
  PendingFetch fetch(url, options);
  const FetchResult result = fetch.Wait();
  const FetchOutcome& outcome = result.outcome;

  EXPECT_EQ(outcome.end, c.end) << outcome.detail;
  EXPECT_EQ(outcome.reason, c.reason) << outcome.detail;
  EXPECT_EQ(outcome.httpStatus, c.httpStatus);
  // Size first, then equality as a plain bool: EXPECT_EQ on the bodies themselves would print up
  // to 100000 bytes when they differ.
  EXPECT_EQ(result.body.size(), c.body.size());
  EXPECT_TRUE(result.body == c.body) << "body differs";
  EXPECT_EQ(outcome.finalUrl, FinalUrlFor(c, asked));
  if (outcome.end == FetchEnd::kFailed) {
    EXPECT_FALSE(outcome.detail.empty());
  }
}

// Expected by all three cap cases: a body of 1000 bytes is fetched whole, while 1001 and 300000
// bytes both fail and leave exactly the first 1000.
const std::string kCapBody(kTestCapBytes, 'c');

// A complete answer counts as fetched whatever its status, hence 404 and 500 with kFetched.
// Refused redirects keep the 302 and name the target that was not followed. The host under
// .invalid cannot exist, as that ending is reserved, and 99999 lies above the highest port, 65535.
INSTANTIATE_TEST_SUITE_P(
    Cases, FetchOutcomeTest,
    ::testing::Values(
        OutcomeCase{"Fetched", Where::kCapture, "/ok", FetchEnd::kFetched, FailReason::kNone, 200,
                    "ok"},
        OutcomeCase{"NotFoundIsFetchedWithItsStatus", Where::kCapture, "/missing",
                    FetchEnd::kFetched, FailReason::kNone, 404, "missing"},
        OutcomeCase{"ServerErrorIsFetchedWithItsStatus", Where::kCapture, "/broken",
                    FetchEnd::kFetched, FailReason::kNone, 500, "broken"},
        OutcomeCase{"RedirectChainEndsAtItsLastUrl", Where::kCapture, "/hop/0", FetchEnd::kFetched,
                    FailReason::kNone, 200, "end", "/hop/3"},
        OutcomeCase{"TooManyRedirects", Where::kCapture, "/loop", FetchEnd::kFailed,
                    FailReason::kTooManyRedirects, 302, "", "/loop"},
        OutcomeCase{"RedirectToAFileUrlIsRefused", Where::kCapture, "/to-file", FetchEnd::kFailed,
                    FailReason::kOther, 302, "", "file:///etc/passwd"},
        OutcomeCase{"Refused", Where::kFreePort, "/", FetchEnd::kFailed, FailReason::kRefused, 0,
                    ""},
        OutcomeCase{"HostNotFound", Where::kAsWritten, "http://nothing-here.invalid/",
                    FetchEnd::kFailed, FailReason::kHostNotFound, 0, ""},
        OutcomeCase{"PortOutOfRange", Where::kAsWritten, "http://127.0.0.1:99999/",
                    FetchEnd::kFailed, FailReason::kBadUrl, 0, ""},
        OutcomeCase{"ClosedWithoutAnswer", Where::kCapture, "/nothing", FetchEnd::kFailed,
                    FailReason::kReset, 0, ""},
        OutcomeCase{"ResetMidBody", Where::kCapture, "/reset-body", FetchEnd::kFailed,
                    FailReason::kReset, 200, std::string(100000, 'x')},
        OutcomeCase{"BodyShorterThanItsLength", Where::kCapture, "/short", FetchEnd::kFailed,
                    FailReason::kCutShort, 200, "short"},
        OutcomeCase{"ChunkedStreamClosedMidChunk", Where::kCapture, "/chunked-cut",
                    FetchEnd::kFailed, FailReason::kCutShort, 200, "0123456789abcdef01234"},
        OutcomeCase{"ChunkedStreamResetMidChunk", Where::kCapture, "/chunked-reset",
                    FetchEnd::kFailed, FailReason::kReset, 200, "0123456789abcdef01234"},
        OutcomeCase{"BodyOfExactlyTheCap", Where::kCapture, "/bytes/1000", FetchEnd::kFetched,
                    FailReason::kNone, 200, kCapBody, "", kTestCapBytes},
        OutcomeCase{"BodyOneByteOverTheCap", Where::kCapture, "/bytes/1001", FetchEnd::kFailed,
                    FailReason::kOverCap, 200, kCapBody, "", kTestCapBytes},
        OutcomeCase{"BodyFarOverTheCap", Where::kCapture, "/bytes/300000", FetchEnd::kFailed,
                    FailReason::kOverCap, 200, kCapBody, "", kTestCapBytes},
        OutcomeCase{"TimedOutWithAnEmptyBody", Where::kCapture, "/never", FetchEnd::kTimedOut,
                    FailReason::kNone, 0, "", "", 0, 1},
        OutcomeCase{"Abandoned", Where::kCapture, "/never", FetchEnd::kAbandoned, FailReason::kNone,
                    0, "", "", 0, kTimeoutSeconds, 100}),
    [](const auto& info) { return info.param.name; });

// The caller's own wrapper gives what it always gave, out of the same waits.
TEST_F(FetchOutcomeTest, FinishGivesTheTimeoutMessageWhereWaitGivesNothing) {
  Text url = server.BaseUrl() + "/never";
  FetchOptions options;
  options.timeoutSeconds = 1;
  PendingFetch waited(url, options);
  // The same silent server and limit for both fetches: Wait leaves the body empty on a time-out,
  // and only Finish puts the message in its place.
  EXPECT_EQ(waited.Wait().body, "");
  PendingFetch finished(url, options);
  EXPECT_EQ(finished.Finish(), TimeoutMessage());
}

// Written without a port, a URL goes to its scheme's port, which no test
// server can own; a capture server taking the part of the proxy answers for
// that host instead. The port libcurl was given is not part of the final URL.
TEST_F(FetchOutcomeTest, FinalUrlAfterARedirectLeavesTheDefaultPortOut) {
  CaptureServer proxy([](const std::string& request) {
    // A client names the whole URL in the request line it sends to a proxy. The space after
    // "/start" makes the match exact, and a ":80" after the host would miss it and get "next"
    // without a redirect.
    if (request.starts_with("GET http://127.0.0.2/start ")) return Redirect("/next?n=1");
    return CannedReply{HttpResponse("next")};
  });
  Text url = "http://127.0.0.2/start";
  FetchOptions options;
  options.proxy = "127.0.0.1:" + std::to_string(proxy.Port());
  PendingFetch fetch(url, options);
  const FetchResult result = fetch.Wait();
  EXPECT_EQ(result.outcome.end, FetchEnd::kFetched) << result.outcome.detail;
  EXPECT_EQ(result.body, "next");
  // The relative Location is resolved against the first URL; a default port added on the way would
  // show up here.
  EXPECT_EQ(result.outcome.finalUrl, "http://127.0.0.2/next?n=1");
}

TEST_F(FetchOutcomeTest, BlankUrlIsABadUrlAndSendsNothing) {
  Text url = "   ";
  PendingFetch fetch(url, FetchOptions{});
  const FetchResult result = fetch.Wait();
  EXPECT_EQ(result.outcome.end, FetchEnd::kFailed);
  EXPECT_EQ(result.outcome.reason, FailReason::kBadUrl);
  EXPECT_EQ(result.body, "");
  // Checked at once, without the grace period TearDown allows, since a blank URL should not start
  // a worker at all.
  EXPECT_EQ(LiveWorkerCount(), 0);
  EXPECT_EQ(server.Connections(), 0);
}

TEST_F(FetchOutcomeTest, SecondWaitGivesNothingAndSendsNothing) {
  Text url = server.BaseUrl() + "/ok";
  PendingFetch fetch(url, FetchOptions{});
  // An ASSERT, because the second Wait says something only if the first one took a real result.
  // The request count below then shows that nothing was sent again.
  ASSERT_EQ(fetch.Wait().outcome.end, FetchEnd::kFetched);
  const FetchResult again = fetch.Wait();
  EXPECT_EQ(again.outcome.end, FetchEnd::kFailed);
  EXPECT_EQ(again.body, "");
  EXPECT_EQ(server.Requests().size(), 1u);
}

// https against nginx with certificates of the test's own authority, and a
// capture server on plain http where a downgrade would land.
enum class Start {
  kHttps,             // on the https server
  kHttpMovedToHttps,  // on an http nginx that moves everything to the https server
  kExpiredHttps,      // on an https server whose certificate has expired
};

// One row of the https table. The servers' ports are not known when the table is written, so
// `finalUrl` uses placeholders that FinalUrlFor fills in.
struct HttpsCase {
  std::string name;
  Start start;
  std::string path;
  FetchEnd end;
  FailReason reason;
  int httpStatus;
  std::string body;
  // Where the exchange ended, "{https}" and "{plain}" standing for those
  // servers' base URLs; "": where it began.
  std::string finalUrl;
};
void PrintTo(const HttpsCase& c, std::ostream* out) {
  *out << c.name;
}

// The servers are started once and shared by all cases, so their counters run on from case to case
// and a test has to compare before and after.
class HttpsOutcomeTest : public ::testing::TestWithParam<HttpsCase> {
 protected:
  // The order matters: the redirects need the port of `plain`, both https servers need
  // certificates from `authority`, and `toHttps` needs the address of `https`.
  static void SetUpTestSuite() {
    plain =
        new CaptureServer([](const std::string&) { return CannedReply{HttpResponse("plain")}; });
    authority = new testing::TestCertificateAuthority();
    const std::string landing = "127.0.0.1:" + std::to_string(plain->Port()) + "/landed";
    https = new testing::HttpsNginxServer(
        authority->Issue("localhost"),
        "    location = /to-http { return 302 http://" + landing +
            "; }\n"
            "    location = /to-http-capitals { return 302 HTTP://" +
            landing +
            "; }\n"
            "    location = /to-https { return 302 /page.html; }\n"
            "    location = /to-ftp { return 302 ftp://127.0.0.1/file; }\n");
    // Written to this server only, so a body of "secret" shows that the https server gave the
    // answer.
    https->Nginx().Dir().Write("www/page.html", "secret");
    // Same authority and same host name as the good server, which leaves the expiry as the only
    // reason to refuse it.
    expired =
        new testing::HttpsNginxServer(authority->Issue("localhost", testing::Validity::Expired));
    toHttps = new testing::NginxServer("    return 301 " + https->BaseUrl() + "$request_uri;\n");
    SetCertificateAuthorityForTests(authority->CertificatePath());
  }
  static void TearDownTestSuite() {
    // Undone before `authority` is deleted, since the path set belongs to it. The deletes then run
    // in the reverse order of creation.
    SetCertificateAuthorityForTests("");
    delete toHttps;
    delete expired;
    delete https;
    delete authority;
    delete plain;
  }
  // Checked before each case, not in SetUpTestSuite, because a fatal failure here keeps the test
  // body from running against servers that are not up.
  void SetUp() override {
    ASSERT_TRUE(authority->Made());
    ASSERT_TRUE(https->Up() && expired->Up()) << "an https server did not start";
  }
  void TearDown() override { EXPECT_TRUE(WaitForLiveWorkers(3000)); }

  static std::string StartOf(Start start) {
    switch (start) {
      case Start::kHttps:
        return https->BaseUrl();
      case Start::kHttpMovedToHttps:
        return toHttps->BaseUrl();
      case Start::kExpiredHttps:
        return expired->BaseUrl();
    }
    return https->BaseUrl();
  }

  // Both placeholders are 7 characters long, hence substr(7): "{plain}/landed" becomes the plain
  // server's base URL followed by "/landed".
  static Text FinalUrlFor(const HttpsCase& c, const Text& asked) {
    if (c.finalUrl.empty()) return asked;
    if (c.finalUrl.starts_with("{https}")) return https->BaseUrl() + c.finalUrl.substr(7);
    if (c.finalUrl.starts_with("{plain}")) return plain->BaseUrl() + c.finalUrl.substr(7);
    return c.finalUrl;
  }

  // Static because SetUpTestSuite runs before any fixture object exists; these pointers own their
  // objects until TearDownTestSuite.
  static CaptureServer* plain;
  static testing::TestCertificateAuthority* authority;
  static testing::HttpsNginxServer* https;
  static testing::HttpsNginxServer* expired;
  static testing::NginxServer* toHttps;
};
CaptureServer* HttpsOutcomeTest::plain = nullptr;
testing::TestCertificateAuthority* HttpsOutcomeTest::authority = nullptr;
testing::HttpsNginxServer* HttpsOutcomeTest::https = nullptr;
testing::HttpsNginxServer* HttpsOutcomeTest::expired = nullptr;
testing::NginxServer* HttpsOutcomeTest::toHttps = nullptr;

TEST_P(HttpsOutcomeTest, HttpsNeverGoesDownToHttp) {
  const HttpsCase& c = GetParam();
  Text url = StartOf(c.start) + c.path;
  const Text asked = url;
  // Taken before the fetch starts. The last check compares connections, not requests, so even a
  // connection that sent nothing would count as a downgrade.
  const int plainConnectionsBefore = plain->Connections();
  FetchOptions options;
  options.timeoutSeconds = kTimeoutSeconds;
  PendingFetch fetch(url, options);
  const FetchResult result = fetch.Wait();
  EXPECT_EQ(result.outcome.end, c.end) << result.outcome.detail;
  EXPECT_EQ(result.outcome.reason, c.reason) << result.outcome.detail;
  EXPECT_EQ(result.outcome.httpStatus, c.httpStatus);
  EXPECT_EQ(result.body, c.body);
  EXPECT_EQ(result.outcome.finalUrl, FinalUrlFor(c, asked));
  EXPECT_EQ(plain->Connections(), plainConnectionsBefore) << "the plain http server was reached";
}

// A refused downgrade reports 302 and the target it did not visit. The ftp row shows that
// kHttpsToHttp is kept for plain http, and the expired certificate gives status 0 because the
// handshake fails before any HTTP is exchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, HttpsOutcomeTest,
    ::testing::Values(
        HttpsCase{"HttpsToHttpIsRefused", Start::kHttps, "/to-http", FetchEnd::kFailed,
                  FailReason::kHttpsToHttp, 302, "", "{plain}/landed"},
        HttpsCase{"HttpsToHttpInCapitalsIsRefused", Start::kHttps, "/to-http-capitals",
                  FetchEnd::kFailed, FailReason::kHttpsToHttp, 302, "", "{plain}/landed"},
        HttpsCase{"HttpsToAnotherSchemeIsNoDowngrade", Start::kHttps, "/to-ftp", FetchEnd::kFailed,
                  FailReason::kOther, 302, "", "ftp://127.0.0.1/file"},
        HttpsCase{"HttpsToHttpsIsFollowed", Start::kHttps, "/to-https", FetchEnd::kFetched,
                  FailReason::kNone, 200, "secret", "{https}/page.html"},
        HttpsCase{"HttpToHttpsIsFollowed", Start::kHttpMovedToHttps, "/page.html",
                  FetchEnd::kFetched, FailReason::kNone, 200, "secret", "{https}/page.html"},
        HttpsCase{"ExpiredCertificate", Start::kExpiredHttps, "/page.html", FetchEnd::kFailed,
                  FailReason::kTls, 0, "", ""}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace velkaro
