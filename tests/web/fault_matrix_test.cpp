// The fault matrix: each fault against real servers on loopback. For each,
// no crash, the documented result, the next page still fetched, no thread
// left behind and memory back to its level.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/worker.h"
#include "support/peak_memory.h"
#include "support/process_stats.h"
#include "support/servers.h"
#include "support/tls.h"
#include "web/curl_session.h"
#include "web/fetch_url.h"
#include "web/request_worker.h"

namespace velkaro {
namespace {

using testing::CannedReply;
using testing::HttpResponse;
using testing::PeakResidentKb;
using testing::ResidentKb;
using testing::ThreadCount;

// The first chunk is complete with its 0x10 = 16 bytes. The second announces 16 but ends after 5,
// so 21 of the 32 bytes the test case names can arrive.
const std::string kChunked =
    "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\n0123456789abcdef\r\n10\r\n01234";

// Chooses the reply by path alone, so a fault is selected by the URL a case asks for.
CannedReply Fault(const std::string& request) {
  // Skips the 4 characters of "GET " and stops at the next space: "GET /ok HTTP/1.1" has it at 7,
  // which leaves 3 characters, "/ok". A method of another length would give a wrong path.
  const std::string path = request.substr(4, request.find(' ', 4) - 4);
  if (path == "/drip") return {HttpResponse("slow body"), 0, std::string::npos, false, 1000};
  if (path == "/reset-headers") return {HttpResponse("body"), 0, 10};
  if (path == "/reset-body") return {HttpResponse(std::string(200000, 'x')), 0, 100000};
  if (path == "/chunked") return {kChunked};
  if (path == "/big-headers") {
    std::string headers;
    // A line is 1014 or 1015 bytes with name and line end, 101,490 in total, which puts the block
    // above the 100,000 the test asks for.
    for (int i = 0; i < 100; ++i)
      headers += "X-Filler-" + std::to_string(i) + ": " + std::string(1000, 'h') + "\r\n";
    return {HttpResponse("after big headers", headers)};
  }
  // Starting the backward search at 0 makes this a test for the prefix.
  if (path.rfind("/hop/", 0) == 0) {
    const int hop = std::stoi(path.substr(5));
    // From /hop/0 it takes 50 redirects to get here. The case expects an empty body, so the fetch
    // must give up earlier.
    if (hop >= 50) return {HttpResponse("end of the chain")};
    return {HttpResponse("", "Location: /hop/" + std::to_string(hop + 1) + "\r\n", "301 Moved")};
  }
  // Points away from HTTP to a local file. A client that followed it would return the file's
  // content, where the case expects nothing.
  if (path == "/to-file")
    return {HttpResponse("", "Location: file:///etc/passwd\r\n", "301 Moved")};
  return {HttpResponse("ok")};
}

const testing::ChildHandler kFaultServer("faults", Fault);

// Selects how the test judges the body. PartOf wants a non-empty beginning shorter than the whole,
// and CappedZeros wants exactly kBodyCapBytes zero bytes.
enum class Expect { Empty, TimeoutMessage, PartOf, Whole, WholeFile, CappedZeros };

// Of a body larger than the cap, the whole body is held once, plus what the
// last growth of its buffer takes (half of it) and room for the rest.
constexpr long kCappedBodyPeakKb = (kBodyCapBytes + kBodyCapBytes / 2) / 1024 + 64 * 1024;

// A file of `bytes` zero bytes that takes no room on disk.
void WriteSparseFile(const std::string& path, std::uintmax_t bytes) {
  // Creates the file, since resize_file needs an existing one. With parentheses instead of braces
  // this would declare a variable called path.
  std::ofstream{path};
  std::filesystem::resize_file(path, bytes);
}

// Rows are filled by position and leave out trailing fields that keep their defaults, so a new
// field belongs at the end.
struct FaultCase {
  std::string name;
  // "capture", "nginx", "tls" (self-signed), "https" (the test authority),
  // "https-other-host", "https-expired", or "http-to-https" (301 to "https")
  std::string where;
  std::string path;
  Expect expect;
  std::string whole = "";  // for Expect::Whole and Expect::PartOf
  int timeoutSeconds = 60;
  bool deadProxy = false;
  long peakKb = 0;  // when given: the most memory the fetch may add at its peak
};
// GoogleTest finds this through the type's namespace, so it must stay beside FaultCase. It prints
// the name alone instead of a dump of the object.
void PrintTo(const FaultCase& c, std::ostream* out) {
  *out << c.name;
}

class FaultMatrixTest : public ::testing::TestWithParam<FaultCase> {
 protected:
  // Runs once before the first case, so the servers are shared by the whole suite. The order
  // matters: the authority must exist before it issues certificates, and the https server must be
  // up before its address goes into the redirect rule.
  static void SetUpTestSuite() {
    capture = new testing::ForkedCaptureServer(kFaultServer);
    nginx = new testing::NginxServer();
    nginx->Dir().Write("www/fifty.bin", std::string(50 << 20, 'f'));
    // Goes 64 MB past the cap, so reading to the end and stopping at the cap give different sizes.
    WriteSparseFile(nginx->Root() + "/over-cap.bin", kBodyCapBytes + (64 << 20));
    // The cast is needed because 64 << 30 does not fit in an int. The result is 64 GB.
    WriteSparseFile(nginx->Root() + "/endless.bin", std::uintmax_t{64} << 30);
    tls = new testing::NginxServer("", true);
    tls->Dir().Write("www/page.html", "secret");
    authority = new testing::TestCertificateAuthority();
    https = new testing::HttpsNginxServer(authority->Issue("localhost"));
    otherHost = new testing::HttpsNginxServer(authority->Issue("elsewhere.example"));
    expired =
        new testing::HttpsNginxServer(authority->Issue("localhost", testing::Validity::Expired));
    for (const testing::HttpsNginxServer* server : {https, otherHost, expired})
      server->Nginx().Dir().Write("www/page.html", "secret");
    // Passing on $request_uri keeps the path, so /page.html is asked for again on the https
    // server.
    toHttps = new testing::NginxServer("    return 301 " + https->BaseUrl() + "$request_uri;\n");
    // Applies to the process, not to one fetch, which is why the teardown calls it again.
    SetCertificateAuthorityForTests(authority->CertificatePath());
  }
  static void TearDownTestSuite() {
    delete capture;
    delete nginx;
    delete tls;
    // Comes before the authority is deleted, because the setting names that object's certificate
    // file.
    SetCertificateAuthorityForTests("");
    delete toHttps;
    delete https;
    delete otherHost;
    delete expired;
    delete authority;
  }
  // A place that is not listed here falls through to the capture server.
  static std::string UrlFor(const FaultCase& c) {
    if (c.where == "nginx") return nginx->BaseUrl() + c.path;
    if (c.where == "tls") return tls->BaseUrl() + c.path;
    if (c.where == "https") return https->BaseUrl() + c.path;
    if (c.where == "https-other-host") return otherHost->BaseUrl() + c.path;
    if (c.where == "https-expired") return expired->BaseUrl() + c.path;
    if (c.where == "http-to-https") return toHttps->BaseUrl() + c.path;
    return capture->BaseUrl() + c.path;
  }

  static testing::ForkedCaptureServer* capture;
  static testing::NginxServer* nginx;
  static testing::NginxServer* tls;
  static testing::TestCertificateAuthority* authority;
  static testing::HttpsNginxServer* https;
  static testing::HttpsNginxServer* otherHost;
  static testing::HttpsNginxServer* expired;
  static testing::NginxServer* toHttps;
};
testing::ForkedCaptureServer* FaultMatrixTest::capture = nullptr;
testing::NginxServer* FaultMatrixTest::nginx = nullptr;
testing::NginxServer* FaultMatrixTest::tls = nullptr;
testing::TestCertificateAuthority* FaultMatrixTest::authority = nullptr;
testing::HttpsNginxServer* FaultMatrixTest::https = nullptr;
testing::HttpsNginxServer* FaultMatrixTest::otherHost = nullptr;
testing::HttpsNginxServer* FaultMatrixTest::expired = nullptr;
testing::NginxServer* FaultMatrixTest::toHttps = nullptr;

// Takes thread and memory levels, fetches once with the fault, judges the body, then checks that
// another fetch works and both levels return.
TEST_P(FaultMatrixTest, FailsAsDocumentedAndLeavesNothingBehind) {
  const FaultCase& c = GetParam();
  // Also true for "http-to-https", which ends at the https server. The self-signed "tls" server is
  // not covered.
  if (c.where.find("https") != std::string::npos) {
    ASSERT_TRUE(https->Up() && otherHost->Up() && expired->Up()) << "an https server did not start";
  }
  // A successful fetch comes first so that one-time setup is already in the levels measured next.
  Text warmUp = capture->BaseUrl() + "/ok";
  ASSERT_EQ(FetchUrl(warmUp), "ok");
  const int threadsBefore = ThreadCount();
  const long memoryBefore = ResidentKb();

  Text url = UrlFor(c);
  FetchOptions options;
  options.timeoutSeconds = c.timeoutSeconds;
  // Nothing is expected to listen on a port just reported free, so the connection is refused.
  if (c.deadProxy) options.proxy = "127.0.0.1:" + std::to_string(testing::FreePort());
  Text headers;
  options.returnedHeaders = &headers;
  // Clears the peak left by earlier cases; otherwise a large body fetched before would count
  // against this one.
  testing::ResetPeakResident();
  {
    // The body lives only in this block, so its memory is released before the level is compared at
    // the end.
    const Bytes body = FetchUrl(url, options);
    RecordProperty("peak_added_mb", std::to_string((PeakResidentKb() - memoryBefore) / 1024));
    if (c.peakKb > 0 && testing::kResidentMemoryTellsLeaks) {
      EXPECT_LT(PeakResidentKb() - memoryBefore, c.peakKb)
          << "peak " << PeakResidentKb() / 1024 << " MB, before " << memoryBefore / 1024 << " MB";
    }
    switch (c.expect) {
      case Expect::Empty:
        EXPECT_EQ(body, "");
        break;
      case Expect::TimeoutMessage:
        EXPECT_EQ(body, TimeoutMessage());
        break;
      case Expect::PartOf:  // what arrived before the fault, and not all of it
        EXPECT_FALSE(body.empty());
        EXPECT_LT(body.size(), c.whole.size());
        EXPECT_TRUE(c.whole.starts_with(body));
        break;
      case Expect::Whole:
        EXPECT_EQ(body.size(), c.whole.size());
        // Compared inside EXPECT_TRUE so that a mismatch does not print both bodies in full.
        EXPECT_TRUE(body == c.whole) << "body differs";
        break;
      case Expect::WholeFile: {  // the file nginx serves, byte for byte
        const std::string file = nginx->Dir().Read("www" + c.path);
        EXPECT_EQ(body.size(), file.size());
        EXPECT_TRUE(body == file) << "body differs";
        break;
      }
      case Expect::CappedZeros:  // reading stopped at the cap, keeping what arrived
        EXPECT_EQ(body.size(), kBodyCapBytes);
        // The served file holds only zeros, so any other byte did not come from it.
        EXPECT_EQ(body.find_first_not_of('\0'), std::string::npos);
        break;
    }
  }
  if (c.path == "/big-headers") {
    EXPECT_GT(headers.size(), 100'000u);
  }

  Text next = capture->BaseUrl() + "/ok";
  EXPECT_EQ(FetchUrl(next), "ok") << "the next page was not fetched";
  EXPECT_TRUE(WaitForLiveWorkers(3000));
  // A worker that has finished may take a moment more to leave the process.
  EXPECT_TRUE(
      testing::Eventually([&] { return ThreadCount() <= threadsBefore; }, std::chrono::seconds(1)))
      << "a thread was left behind";
  if (testing::kResidentMemoryTellsLeaks) {
    // The 16 MB allowance covers normal variation, yet a leaked 50 MB body would still exceed it.
    EXPECT_LT(ResidentKb() - memoryBefore, 16 * 1024) << "memory did not come back";
  }
}

// The drip case allows 2 seconds, too few for a reply sent a byte per second. The refusing proxy
// asks for /ok, so a fetch that went around the proxy would return "ok" and fail. The endless body
// has 20 seconds and must end at the cap within them; running out of time would give other content
// than zeros.
INSTANTIATE_TEST_SUITE_P(
    Faults, FaultMatrixTest,
    ::testing::Values(
        FaultCase{"SlowDripOneBytePerSecond", "capture", "/drip", Expect::TimeoutMessage, "", 2},
        FaultCase{"ResetMidHeaders", "capture", "/reset-headers", Expect::Empty},
        FaultCase{"ResetMidBody", "capture", "/reset-body", Expect::PartOf,
                  std::string(200000, 'x')},
        FaultCase{"TruncatedChunkedBody", "capture", "/chunked", Expect::PartOf,
                  "0123456789abcdef0123456789abcdef"},
        FaultCase{"HeaderBlockOf100KB", "capture", "/big-headers", Expect::Whole,
                  "after big headers"},
        FaultCase{"FiftyRedirects", "capture", "/hop/0", Expect::Empty},
        FaultCase{"RedirectToAFileUrl", "capture", "/to-file", Expect::Empty},
        FaultCase{"InvalidTlsCertificate", "tls", "/page.html", Expect::Empty},
        FaultCase{"HttpsFromTheTrustedAuthority", "https", "/page.html", Expect::Whole, "secret"},
        FaultCase{"HttpMovedToHttps", "http-to-https", "/page.html", Expect::Whole, "secret"},
        FaultCase{"CertificateForAnotherHostName", "https-other-host", "/page.html", Expect::Empty},
        FaultCase{"ExpiredCertificate", "https-expired", "/page.html", Expect::Empty},
        FaultCase{"ProxyRefusing", "capture", "/ok", Expect::Empty, "", 60, true},
        // Its 50 MB are read from nginx's folder: the case table is copied
        // whole when the test program starts, so it holds no large bodies.
        FaultCase{"FiftyMegabyteBody", "nginx", "/fifty.bin", Expect::WholeFile},
        FaultCase{"BodyOverTheCap", "nginx", "/over-cap.bin", Expect::CappedZeros, "", 60, false,
                  kCappedBodyPeakKb},
        FaultCase{"EndlessBody", "nginx", "/endless.bin", Expect::CappedZeros, "", 20, false,
                  kCappedBodyPeakKb}),
    [](const auto& info) { return info.param.name; });

// The Cookie line of a captured request, empty when it has none.
std::string CookieLine(const std::string& request) {
  const std::size_t at = request.find("\r\nCookie: ");
  if (at == std::string::npos) return "";
  return request.substr(at + 2, request.find("\r\n", at + 2) - at - 2);
}

// A request with its own cookies is redirected from 127.0.0.1 to localhost,
// which sets cookies: they belong to localhost, as their attributes allow.
TEST(CrossHostCookieTest, CookiesStayWithTheHostThatSentThem) {
  testing::CaptureServer setter([](const std::string&) {
    return CannedReply{HttpResponse("set",
                                    "Set-Cookie: xhPlanted=1\r\n"
                                    "Set-Cookie: xhForeign=1; Domain=example.com\r\n"
                                    "Set-Cookie: xhElsewhere=1; Path=/elsewhere\r\n")};
  });
  const std::string setterUrl = "http://localhost:" + std::to_string(setter.Port());
  // The handler keeps a reference to setterUrl, which is declared earlier and so outlives this
  // server.
  testing::CaptureServer origin([&setterUrl](const std::string& request) {
    if (request.starts_with("GET /jump "))
      return CannedReply{HttpResponse("", "Location: " + setterUrl + "/set\r\n", "302 Found")};
    return CannedReply{HttpResponse("ok")};
  });

  Text jump = origin.BaseUrl() + "/jump";
  FetchOptions ownCookies;
  ownCookies.cookies = "mine=1";
  // The body "set" proves that the redirect was followed and the cookies were received.
  ASSERT_EQ(FetchUrl(jump, ownCookies), "set");
  // Passes no cookies of its own, so anything in this request's Cookie line comes from the store.
  Text later = origin.BaseUrl() + "/later";
  EXPECT_EQ(FetchUrl(later), "ok");
  Text again = setterUrl + "/again";
  EXPECT_EQ(FetchUrl(again), "set");

  // The store is the process's: other tests' cookies may be there too.
  ASSERT_EQ(origin.Requests().size(), 2u);
  // Request 0 was /jump and request 1 is /later. The xh prefix marks the cookies of this test
  // among others in the store.
  EXPECT_EQ(CookieLine(origin.Requests()[1]).find("xh"), std::string::npos)
      << "cookies planted for the first host: " << CookieLine(origin.Requests()[1]);
  ASSERT_EQ(setter.Requests().size(), 2u);
  const std::string sentBack = CookieLine(setter.Requests()[1]);
  // Without this check the two below would also pass if no cookie were ever stored.
  EXPECT_NE(sentBack.find("xhPlanted=1"), std::string::npos) << sentBack;
  EXPECT_EQ(sentBack.find("xhForeign"), std::string::npos) << "Domain was not judged";
  // The cookie is limited to /elsewhere, and this request asked for /again.
  EXPECT_EQ(sentBack.find("xhElsewhere"), std::string::npos) << "Path was not judged";
  EXPECT_TRUE(WaitForLiveWorkers(3000));
}

}  // namespace
}  // namespace velkaro
