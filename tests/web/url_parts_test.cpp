#include "web/url_parts.h"

#include <gtest/gtest.h>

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

INSTANTIATE_TEST_SUITE_P(
    Cases, UrlPartsTest,
    ::testing::Values(
        UrlCase{"Plain", "http://Example.COM/a/b", "example.com", "/a/b", 80},
        UrlCase{"HttpsWithPort", "https://example.com:8443/x", "example.com", "/x", 0},
        UrlCase{"HttpsWithoutPort", "https://example.com/x", "example.com", "/x", 0},
        UrlCase{"NoScheme", "example.com:82/x", "example.com", "/x", 82},
        UrlCase{"PortPathQueryFragment", "http://host:8080/p/q?x=1#f", "host", "/p/q?x=1#f", 8080},
        UrlCase{"EndsAfterHost", "http://host", "host", "/", 80},
        UrlCase{"QueryRightAfterHost", "http://host?x=1", "host?x=1", "/", 80},
        UrlCase{"UserInformation", "http://user:12ab@host/", "user", "/", 12},
        UrlCase{"PasswordWithoutDigits", "http://user:pw@host/", "user", "/", 0},
        UrlCase{"SchemeInCapitals", "HTTP://Host:81/", "http", "//Host:81/", 81},
        UrlCase{"EmptyPort", "http://host:/", "host", "/", 0},
        UrlCase{"HostAlsoInsideScheme", "http://t/x", "t", "//t/x", 80},
        UrlCase{"Empty", "", "", "/", 80}),
    [](const auto& info) { return info.param.name; });

TEST(HttpsPortTest, UsesTheWrittenPortElse443) {
  EXPECT_EQ(HttpsPortFromUrl("https://h:8443/x"), 8443);
  EXPECT_EQ(HttpsPortFromUrl("https://h/x"), 443);
  EXPECT_EQ(HttpsPortFromUrl("HTTPS://h:1"), 1);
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
        RequestUrlCase{"EmptyPortAtTheEnd", "HTTPS://h:", "HTTPS://h"},
        RequestUrlCase{"EmptyPortBeforeAQuery", "http://h:?x", "http://h/?x"},
        RequestUrlCase{"OrdinaryUrlUnchanged", "http://h:81/p?q#f", "http://h:81/p?q#f"},
        RequestUrlCase{"ColonInThePathUnchanged", "http://h/a:", "http://h/a:"},
        RequestUrlCase{"OtherSchemeUnchanged", "ftp://h:?x", "ftp://h:?x"},
        RequestUrlCase{"Empty", "", ""}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace velkaro
