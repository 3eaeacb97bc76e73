#include "web/request_headers.h"

#include "text/slicing.h"
#include "text/url_encode.h"
#include "web/url_parts.h"

namespace velkaro {
namespace {

const char kDefaultAccept[] =
    "Accept: image/gif, image/bmp, image/x-xbitmap, image/jpeg, image/pjpeg, "
    "application/x-shockwave-flash, application/vnd.ms-excel, application/vnd.ms-powerpoint, "
    "application/msword, */*\r\n";
const char kDefaultAcceptLanguage[] = "Accept-Language: zh-cn\r\n";
const char kDefaultContentType[] = "Content-Type: application/x-www-form-urlencoded\r\n";
constexpr std::string_view kSetCookie = "Set-Cookie: ";
// A received cookie's text is its line without this many first bytes,
// wherever in the line "Set-Cookie: " was found.
constexpr int kSetCookieLength = static_cast<int>(kSetCookie.size());

bool Contains(std::string_view text, std::string_view word) {
  return FindText(text, word, 1, true) != -1;
}

// The URL as a header value: a carriage return or line feed in it would end
// the line and let the URL write header lines of its own, so they are
// percent-encoded, as in the request line.
Text AsHeaderValue(std::string_view url) {
  Text value;
  for (unsigned char c : url) {
    if (c == '\r' || c == '\n') {
      AppendPercentEncoded(value, c);
    } else {
      value += static_cast<char>(c);
    }
  }
  return value;
}

// Lines end at a line feed, a zero byte or 0x1A; a carriage return before
// the end is dropped.
std::vector<Text> SplitLines(std::string_view block) {
  std::vector<Text> lines;
  Text line;
  for (char c : block) {
    if (c == '\n' || c == '\0' || c == '\x1A') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(std::move(line));
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

}  // namespace

const char kDefaultAgent[] =
    "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; .NET CLR 2.0.50727; .NET CLR "
    "3.0.04506.648; .NET CLR 3.5.21022)";

Text AgentFor(std::string_view headers) {
  if (!Contains(headers, "User-Agent:")) return kDefaultAgent;
  return TrimBlanks(TextBetween(headers, "User-Agent:", "\r\n"));
}

Text CompleteHeaderText(const HeaderInput& input) {
  Text headers = input.headers;
  if (!Contains(headers, "Accept")) headers += kDefaultAccept;
  if (Contains(headers, "RefererNo")) {
    headers = ReplaceSubtext(headers, "RefererNo", "", 1, 1, true);
  } else if (!Contains(headers, "Referer")) {
    headers += Concat({"Referer: ", AsHeaderValue(WithoutUserInfo(input.url)), "\r\n"});
  }
  if (!Contains(headers, "Accept-Language")) headers += kDefaultAcceptLanguage;
  if (input.method == "POST" && !input.postData.empty()) {
    if (!Contains(headers, "Content-Type")) headers += kDefaultContentType;
    if (!Contains(headers, "Content-Length")) {
      headers += Concat({"Content-Length: ",
                         NumberToText(static_cast<std::int64_t>(input.postData.size())), "\r\n"});
    }
  }
  if ((input.method == "GET" || input.method == "POST") && !input.cookies.empty()) {
    headers += Concat({"Cookie: ", input.cookies, "\r\n\r\n"});
  }
  return headers;
}

ReceivedCookies CookiesInHeaderBlock(std::string_view headerBlock) {
  ReceivedCookies received;
  if (!Contains(headerBlock, kSetCookie)) return received;
  for (const Text& line : SplitLines(headerBlock)) {
    if (!Contains(line, kSetCookie)) continue;
    const Text rest = ReplaceAt(line, 1, kSetCookieLength);
    received.pairs += TextBefore(rest, ";") + ";";
    const int equals = FindText(rest, "=");
    ReceivedCookie cookie;
    if (equals > 1) cookie.name = LeftText(rest, equals - 1);
    cookie.data = RightText(rest, TextLength(rest) - equals);
    received.cookies.push_back(std::move(cookie));
  }
  return received;
}

}  // namespace velkaro
