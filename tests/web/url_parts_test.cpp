#include "web/url_parts.h"

#include <gtest/gtest.h>

#include <optional>

namespace velkaro {
namespace {

struct UrlCase {
  std::string name;
  std::string url;
  std::string host, path;
  int port;
};

class UrlPartsTest : public ::testing::TestWithParam<UrlCase> {};

TEST_P(UrlPartsTest, TakesTheUrlApartAsDescribed) {
  const UrlCase& c = GetParam();
  EXPECT_EQ(HostFromUrl(c.url), c.host);
  EXPECT_EQ(PathFromUrl(c.url), c.path);
  EXPECT_EQ(PortFromUrl(c.url), c.port);
}

// Where libcurl's parser reads a URL otherwise than a search for "/" and
// ":" would (user information, a query right after the host, a host whose
// name also occurs in the scheme, IPv6 literals, other schemes' ports), the
// request must follow the parser: it is what libcurl connects to.
INSTANTIATE_TEST_SUITE_P(
    Cases, UrlPartsTest,
    ::testing::Values(
        UrlCase{"Plain", "http://Example.COM/a/b", "example.com", "/a/b", 80},
        UrlCase{"HttpsWithPort", "https://example.com:8443/x", "example.com", "/x", 8443},
        UrlCase{"HttpsWithoutPort", "https://example.com/x", "example.com", "/x", 443},
        UrlCase{"NoScheme", "example.com:82/x", "example.com", "/x", 82},
        UrlCase{"PortPathQueryFragment", "http://host:8080/p/q?x=1#f", "host", "/p/q?x=1#f", 8080},
        UrlCase{"EndsAfterHost", "http://host", "host", "/", 80},
        UrlCase{"QueryRightAfterHost", "http://host?x=1", "host", "/?x=1", 80},
        UrlCase{"FragmentRightAfterPort", "http://host:81#top", "host", "/#top", 81},
        UrlCase{"EmptyQueryKept", "http://host/p?", "host", "/p?", 80},
        UrlCase{"UserInformation", "http://user:12ab@host/", "host", "/", 80},
        UrlCase{"PasswordWithoutDigits", "http://user:pw@host:81/", "host", "/", 81},
        UrlCase{"AtSignInThePathIsNoUser", "http://host/a@b:1", "host", "/a@b:1", 80},
        UrlCase{"SchemeInCapitals", "HTTP://Host:81/", "host", "/", 81},
        UrlCase{"EmptyPort", "http://host:/", "host", "/", 80},
        UrlCase{"HostAlsoInsideScheme", "http://t/x", "t", "/x", 80},
        UrlCase{"Ipv6Literal", "http://[::1]:8080/p", "[::1]", "/p", 8080},
        UrlCase{"Ipv6LiteralWithoutPort", "http://[FE80::1]/", "[fe80::1]", "/", 80},
        UrlCase{"DotSegmentsKept", "http://h/a/../b/./c", "h", "/a/../b/./c", 80},
        UrlCase{"BlanksAndEightBitBytesKept", "http://h/a b\xc0\xee", "h", "/a b\xc0\xee", 80},
        UrlCase{"ControlsAsPercentCodes", "http://h/a\r\nb", "h", "/a%0D%0Ab", 80},
        UrlCase{"OtherSchemesOwnPort", "ftp://h/x", "h", "/x", 21},
        UrlCase{"PortTooLargeIsRefused", "http://h:65536/x", "", "/", 80},
        UrlCase{"PortNotANumberIsRefused", "http://h:8o/x", "", "/", 80},
        UrlCase{"NoHostIsRefused", "http://u@:81/x", "", "/", 80},
        UrlCase{"Empty", "", "", "/", 80}),
    [](const auto& info) { return info.param.name; });

TEST(SplitUrlTest, GivesTheSchemeAndRefusesWhatLibcurlRefuses) {
  const std::optional<UrlParts> parts = SplitUrl("HTTPS://u:p@[::1]:444/p?q#f");
  ASSERT_TRUE(parts.has_value());
  EXPECT_EQ(parts->scheme, "https");
  EXPECT_EQ(parts->host, "[::1]");
  EXPECT_EQ(parts->port, 444);
  EXPECT_EQ(parts->path, "/p?q#f");
  EXPECT_FALSE(SplitUrl("http://[::1/x").has_value());
  EXPECT_FALSE(SplitUrl("http://h:-1/").has_value());
}

TEST(HttpsPortTest, UsesTheWrittenPortElse443) {
  EXPECT_EQ(HttpsPortFromUrl("https://h:8443/x"), 8443);
  EXPECT_EQ(HttpsPortFromUrl("https://h/x"), 443);
  EXPECT_EQ(HttpsPortFromUrl("HTTPS://h:1"), 1);
  EXPECT_EQ(HttpsPortFromUrl("https://u:2@h/"), 443);
}

TEST(WithoutUserInfoTest, DropsUserAndPasswordAndLeavesOtherUrlsAlone) {
  EXPECT_EQ(WithoutUserInfo("http://u:secret@h:81/p?q"), "http://h:81/p?q");
  EXPECT_EQ(WithoutUserInfo("https://u@h/"), "https://h/");
  EXPECT_EQ(WithoutUserInfo("http://h/a@b"), "http://h/a@b");
  EXPECT_EQ(WithoutUserInfo("http://h?x=1"), "http://h?x=1");
  EXPECT_EQ(WithoutUserInfo("http://u:p@h:99999/"), "http://u:p@h:99999/");
}

struct RequestUrlCase {
  std::string name;
  std::string url, expected;
};

class RequestUrlTest : public ::testing::TestWithParam<RequestUrlCase> {};

TEST_P(RequestUrlTest, ReadsTheUrlAsABrowserDoes) {
  EXPECT_EQ(RequestUrl(GetParam().url), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RequestUrlTest,
    ::testing::Values(
        RequestUrlCase{"QueryRightAfterHost", "http://h?x=1", "http://h/?x=1"},
        RequestUrlCase{"QueryRightAfterPort", "http://h:81?x=a:b/c", "http://h:81/?x=a:b/c"},
        RequestUrlCase{"FragmentRightAfterHost", "https://h#f", "https://h/#f"},
        RequestUrlCase{"EmptyPort", "http://h:/y", "http://h/y"},
        RequestUrlCase{"EmptyPortAtTheEnd", "HTTPS://h:", "https://h/"},
        RequestUrlCase{"EmptyPortBeforeAQuery", "http://h:?x", "http://h/?x"},
        RequestUrlCase{"OrdinaryUrlUnchanged", "http://h:81/p?q#f", "http://h:81/p?q#f"},
        RequestUrlCase{"ColonInThePathUnchanged", "http://h/a:", "http://h/a:"},
        RequestUrlCase{"OtherSchemeUnchanged", "ftp://h:?x", "ftp://h:?x"},
        RequestUrlCase{"RefusedUnchanged", "http://h:99999/x", "http://h:99999/x"},
        RequestUrlCase{"WithoutSchemeUnchanged", "h?x", "h?x"},
        RequestUrlCase{"Empty", "", ""}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace velkaro
