/*
 * Completes proxy names into URLs, judges whether they can be used, and removes credentials from
 * text meant for display. The check and the display form both run the completed name through
 * libcurl's parser, so a bare "host:port" and a full URL are judged alike, and the check's
 * messages quote the display form. Nothing is kept between calls.
 */
#include "web/proxy_address.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <memory>

namespace velkaro {
namespace {

constexpr std::string_view kSchemeEnd = "://";
constexpr std::array<std::string_view, 3> kProxySchemes = {"http", "https", "socks5h"};

struct FreeUrl {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using ParsedUrl = std::unique_ptr<CURLU, FreeUrl>;

// `url` read by libcurl's parser, any scheme allowed; null when it refuses it.
ParsedUrl Parse(const Text& url) {
  ParsedUrl parsed(curl_url());
  if (parsed == nullptr ||
      curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return nullptr;
  return parsed;
}

// One part of a parsed URL; "" when it has none.
Text Part(const ParsedUrl& url, CURLUPart part) {
  char* value = nullptr;
  if (curl_url_get(url.get(), part, &value, 0) != CURLUE_OK) return {};
  Text text = value;
  curl_free(value);
  return text;
}

// `url` with the text between the scheme and its last "@" left out.
Text CutBeforeLastAt(const Text& url) {
  const std::size_t at = url.rfind('@');
  if (at == Text::npos) return url;
  const std::size_t schemeEnd = url.find(kSchemeEnd);
  const std::size_t hostStart = schemeEnd == Text::npos ? 0 : schemeEnd + kSchemeEnd.size();
  if (at < hostStart) return url;
  return url.substr(0, hostStart) + url.substr(at + 1);
}

}  // namespace

std::string WithoutCredentialsIn(std::string text) {
  for (std::size_t from = text.find(kSchemeEnd); from != std::string::npos;
       from = text.find(kSchemeEnd, from)) {
    from += kSchemeEnd.size();
    const std::size_t end = std::min(text.find_first_of("/?#'\" \t\r\n", from), text.size());
    const std::size_t at = std::string_view(text).substr(from, end - from).rfind('@');
    if (at != std::string_view::npos) text.erase(from, at + 1);
  }
  return text;
}

Text ProxyUrlFor(const Text& name) {
  // An empty name must stay empty: libcurl reads it as no proxy at all.
  if (name.empty() || name.find(kSchemeEnd) != Text::npos) return name;
  return "http://" + name;
}

std::string ProxyNameProblem(const Text& name) {
  if (name.empty()) return {};
  const Text shown = ProxyWithoutCredentials(name);
  const ParsedUrl url = Parse(ProxyUrlFor(name));
  if (url == nullptr || Part(url, CURLUPART_HOST).empty())
    return "The proxy '" + shown + "' is not a URL with a host, such as http://host:port.";
  const Text scheme = Part(url, CURLUPART_SCHEME);
  for (std::string_view known : kProxySchemes)
    if (scheme == known) return {};
  return "The proxy '" + shown + "' must start with http://, https:// or socks5h://.";
}

Text ProxyWithoutCredentials(const Text& name) {
  const ParsedUrl url = Parse(ProxyUrlFor(name));
  if (url == nullptr) return CutBeforeLastAt(name);
  Text shown = Concat({Part(url, CURLUPART_SCHEME), "://", Part(url, CURLUPART_HOST)});
  if (const Text port = Part(url, CURLUPART_PORT); !port.empty()) shown += ":" + port;
  return shown;
}

}  // namespace velkaro
