#include "web/url_parts.h"

#include <curl/curl.h>

#include <memory>

#include "text/url_encode.h"

namespace velkaro {
namespace {

struct FreeUrl {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using ParsedUrl = std::unique_ptr<CURLU, FreeUrl>;

struct FreeCurlText {
  void operator()(char* text) const { curl_free(text); }
};

// True when `url` names its scheme ("name://" before any "/", "?" or "#").
bool HasScheme(std::string_view url) {
  const std::size_t separator = url.find("://");
  return separator != std::string_view::npos &&
         url.find_first_of("/?#") == separator + 1 && separator > 0;
}

// `url` with controls as %XX, so that no line break or other control can
// reach a request line; "http://" in front when it names no scheme.
Text Prepared(std::string_view url) {
  Text out = HasScheme(url) ? Text() : Text("http://");
  for (unsigned char c : url) {
    if (c < 0x20 || c == 0x7F)
      AppendPercentEncoded(out, c);
    else
      out += static_cast<char>(c);
  }
  return out;
}

// libcurl's parse of `url` as a request reads it; null when it refuses it.
ParsedUrl Parse(std::string_view url) {
  ParsedUrl parsed(curl_url());
  constexpr unsigned int kFlags = CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS | CURLU_ALLOW_SPACE;
  if (parsed == nullptr ||
      curl_url_set(parsed.get(), CURLUPART_URL, Prepared(url).c_str(), kFlags) != CURLUE_OK) {
    return nullptr;
  }
  return parsed;
}

// One part of a parsed URL; nullopt when the URL has none.
std::optional<Text> Part(const ParsedUrl& parsed, CURLUPart part, unsigned int flags = 0) {
  char* value = nullptr;
  if (curl_url_get(parsed.get(), part, &value, flags) != CURLUE_OK || value == nullptr)
    return std::nullopt;
  const std::unique_ptr<char, FreeCurlText> owned(value);
  return Text(value);
}

// The port written in `url`, when one is.
std::optional<int> WrittenPort(std::string_view url) {
  const ParsedUrl parsed = Parse(url);
  if (parsed == nullptr) return std::nullopt;
  const std::optional<Text> port = Part(parsed, CURLUPART_PORT);
  if (!port) return std::nullopt;
  return static_cast<int>(TextToNumber(*port));  // libcurl has checked 0 - 65535
}

}  // namespace

std::optional<UrlParts> SplitUrl(std::string_view url) {
  const ParsedUrl parsed = Parse(url);
  if (parsed == nullptr) return std::nullopt;
  const std::optional<Text> scheme = Part(parsed, CURLUPART_SCHEME);
  const std::optional<Text> host = Part(parsed, CURLUPART_HOST);
  const std::optional<Text> port = Part(parsed, CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || !port) return std::nullopt;
  UrlParts parts{ToLower(*scheme), ToLower(*host), static_cast<int>(TextToNumber(*port)),
                 Part(parsed, CURLUPART_PATH).value_or("/")};
  if (const std::optional<Text> query = Part(parsed, CURLUPART_QUERY)) parts.path += "?" + *query;
  if (const std::optional<Text> fragment = Part(parsed, CURLUPART_FRAGMENT))
    parts.path += "#" + *fragment;
  return parts;
}

Text HostFromUrl(std::string_view url) {
  const std::optional<UrlParts> parts = SplitUrl(url);
  return parts ? parts->host : Text();
}

Text PathFromUrl(std::string_view url) {
  const std::optional<UrlParts> parts = SplitUrl(url);
  return parts ? parts->path : Text("/");
}

int PortFromUrl(std::string_view url) {
  const std::optional<UrlParts> parts = SplitUrl(url);
  return parts ? parts->port : 80;
}

int HttpsPortFromUrl(std::string_view url) {
  return WrittenPort(url).value_or(443);
}

Text WithoutUserInfo(std::string_view url) {
  const ParsedUrl parsed = Parse(url);
  if (parsed == nullptr || !Part(parsed, CURLUPART_USER)) return Text(url);
  if (curl_url_set(parsed.get(), CURLUPART_USER, nullptr, 0) != CURLUE_OK ||
      curl_url_set(parsed.get(), CURLUPART_PASSWORD, nullptr, 0) != CURLUE_OK) {
    return Text();  // never the password, even when libcurl cannot drop it
  }
  return Part(parsed, CURLUPART_URL).value_or(Text());
}

Text RequestUrl(std::string_view url) {
  if (!HasScheme(url)) return Text(url);
  const ParsedUrl parsed = Parse(url);
  const std::optional<Text> scheme = parsed ? Part(parsed, CURLUPART_SCHEME) : std::nullopt;
  if (scheme != "http" && scheme != "https") return Text(url);
  return Part(parsed, CURLUPART_URL).value_or(Text(url));
}

}  // namespace velkaro
