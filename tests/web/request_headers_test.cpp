#include "web/request_headers.h"

#include <gtest/gtest.h>

namespace velkaro {
namespace {

const std::string kAccept =
    "Accept: image/gif, image/bmp, image/x-xbitmap, image/jpeg, image/pjpeg, "
    "application/x-shockwave-flash, application/vnd.ms-excel, application/vnd.ms-powerpoint, "
    "application/msword, */*\r\n";
const std::string kLanguage = "Accept-Language: zh-cn\r\n";
const std::string kUrl = "http://h/p";
const std::string kReferer = "Referer: http://h/p\r\n";

struct HeaderCase {
  std::string name;
  HeaderInput input;
  std::string expected;
};

class HeaderTextTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderTextTest, AddsTheDefaultsInOrder) {
  EXPECT_EQ(CompleteHeaderText(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HeaderTextTest,
    ::testing::Values(
        HeaderCase{"EmptyGet", {kUrl, "GET", "", "", ""}, kAccept + kReferer + kLanguage},
        HeaderCase{"AcceptLanguageSuppressesBothAccepts",
                   {kUrl, "GET", "Accept-Language: en\r\n", "", ""},
                   "Accept-Language: en\r\n" + kReferer},
        HeaderCase{"RefererNoIsRemovedAndNoReferer",
                   {kUrl, "GET", "X: 1\r\nRefererNo", "", ""},
                   "X: 1\r\n" + kAccept + kLanguage},
        HeaderCase{"OwnRefererKept",
                   {kUrl, "GET", "Referer: r\r\n", "", ""},
                   "Referer: r\r\n" + kAccept + kLanguage},
        HeaderCase{"WordMatchesInsideAValue",
                   {kUrl, "GET", "X-Note: referer\r\n", "", ""},
                   "X-Note: referer\r\n" + kAccept + kLanguage},
        HeaderCase{"PostWithData",
                   {kUrl, "POST", "", "a=1", ""},
                   kAccept + kReferer + kLanguage +
                       "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 3\r\n"},
        HeaderCase{"PostKeepsCallersContentLength",
                   {kUrl, "POST", "Content-Length: 9\r\n", "a=1", ""},
                   "Content-Length: 9\r\n" + kAccept + kReferer + kLanguage +
                       "Content-Type: application/x-www-form-urlencoded\r\n"},
        HeaderCase{"PostWithoutData", {kUrl, "POST", "", "", ""}, kAccept + kReferer + kLanguage},
        HeaderCase{"CookieLineEndsInTwoBreaks",
                   {kUrl, "GET", "", "", "a=1"},
                   kAccept + kReferer + kLanguage + "Cookie: a=1\r\n\r\n"},
        HeaderCase{"BlankCookieTextStillSent",
                   {kUrl, "GET", "", "", "  "},
                   kAccept + kReferer + kLanguage + "Cookie:   \r\n\r\n"},
        HeaderCase{"LineBreaksInTheUrlStayInTheReferer",
                   {"http://h/p?a=1\r\nX-Injected: yes\n", "GET", "", "", ""},
                   kAccept + "Referer: http://h/p?a=1%0D%0AX-Injected: yes%0A\r\n" + kLanguage},
        HeaderCase{"OtherMethodGetsNoCookieLine",
                   {kUrl, "PUT", "", "", "a=1"},
                   kAccept + kReferer + kLanguage}),
    [](const auto& info) { return info.param.name; });

TEST(AgentTest, TakesTheCallersUserAgentOrTheDefault) {
  EXPECT_EQ(AgentFor(""), kDefaultAgent);
  EXPECT_EQ(AgentFor("X: 1\r\nuser-agent:  Bot/1 \r\n"), "Bot/1");
  EXPECT_EQ(AgentFor("User-Agent: Bot/1"), "");
}

TEST(ReceivedCookiesTest, ReadsEverySetCookieLine) {
  const ReceivedCookies got = CookiesInHeaderBlock(
      "HTTP/1.1 200 OK\r\nSet-Cookie: a=1; Path=/\r\nset-cookie: b=2\r\nSet-Cookie: c\r\n"
      "Set-Cookie: =d;\r\n\r\n");
  EXPECT_EQ(got.pairs, "a=1;;;=d;");
  ASSERT_EQ(got.cookies.size(), 4u);
  EXPECT_EQ(got.cookies[0].name, "a");
  EXPECT_EQ(got.cookies[0].data, "1; Path=/");
  EXPECT_EQ(got.cookies[1].name, "b");
  EXPECT_EQ(got.cookies[1].data, "2");
  EXPECT_EQ(got.cookies[2].name, "");
  EXPECT_EQ(got.cookies[2].data, "c");
  EXPECT_EQ(got.cookies[3].name, "");
  EXPECT_EQ(got.cookies[3].data, "d;");
}

TEST(ReceivedCookiesTest, NothingWithoutSetCookie) {
  const ReceivedCookies got = CookiesInHeaderBlock("HTTP/1.1 200 OK\r\nX: y\r\n\r\n");
  EXPECT_EQ(got.pairs, "");
  EXPECT_TRUE(got.cookies.empty());
}

}  // namespace
}  // namespace velkaro
