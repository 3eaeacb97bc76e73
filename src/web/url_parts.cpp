#include "web/url_parts.h"

#include <algorithm>

#include "text/slicing.h"

namespace velkaro {
namespace {

// The authority after a scheme prefix of `schemeLength` bytes, up to the
// first "/" after it.
Text AuthorityAfter(std::string_view url, int schemeLength) {
  const int slash = FindText(url, "/", schemeLength + 1);
  if (slash <= 0) return ReplaceAt(url, 1, schemeLength);
  return MidText(url, schemeLength + 1, slash - schemeLength - 1);
}

// The number after the authority's first ":", or `none` when it has no ":".
int PortIn(std::string_view authority, int none) {
  const int colon = FindText(authority, ":");
  if (colon <= 0) return none;
  return TruncateToInt32(TextToNumber(RightText(authority, TextLength(authority) - colon)));
}

// Length of an "http://" or "https://" prefix (any case), else 0.
int SchemeLength(std::string_view url) {
  if (CompareText(LeftText(url, 7), "http://", false) == 0) return 7;
  if (CompareText(LeftText(url, 8), "https://", false) == 0) return 8;
  return 0;
}

}  // namespace

Text RequestUrl(std::string_view url) {
  const std::size_t authorityStart = static_cast<std::size_t>(SchemeLength(url));
  if (authorityStart == 0) return Text(url);
  const std::size_t authorityEnd = std::min(url.find_first_of("/?#", authorityStart), url.size());
  std::string_view authority = url.substr(authorityStart, authorityEnd - authorityStart);
  if (authority.ends_with(':')) authority.remove_suffix(1);
  const std::string_view rest = url.substr(authorityEnd);
  const bool needsSlash = !rest.empty() && rest.front() != '/';
  return Concat({url.substr(0, authorityStart), authority, needsSlash ? "/" : "", rest});
}

Text HostFromUrl(std::string_view url) {
  Text rest = ReplaceSubtext(ReplaceSubtext(url, "https://"), "http://");
  if (FindText(rest, "/") != -1) rest = TextBefore(rest, "/");
  if (FindText(rest, ":") != -1) rest = TextBefore(rest, ":");
  return ToLower(rest);
}

Text PathFromUrl(std::string_view url) {
  const int host = FindText(url, HostFromUrl(url), 1, true);
  const int slash = FindText(url, "/", host);
  if (slash <= 0) return "/";
  return MidText(url, slash, TextLength(url) - slash + 1);
}

int PortFromUrl(std::string_view url) {
  if (CompareText(LeftText(url, 7), "http://", false) == 0)
    return PortIn(AuthorityAfter(url, 7), 80);
  const int slash = FindText(url, "/");
  return PortIn(slash <= 0 ? Text(url) : LeftText(url, slash - 1), 80);
}

int HttpsPortFromUrl(std::string_view url) {
  return PortIn(AuthorityAfter(url, 8), 443);
}

}  // namespace velkaro
