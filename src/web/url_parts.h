// Taking a URL apart for the request worker, by libcurl's URL parser
// (curl_url). Every input gives a result: a URL the parser refuses gives
// an empty host, "/" and the scheme's own port, so that the request made of
// it fails as a bad URL instead of going somewhere unintended.
//
// What the parser reads and the request relies on: a URL without
// "scheme://" is http; user information ("user:password@") is not the host
// and is left out of every part; an IPv6 literal keeps its brackets
// ("[::1]"); a query or fragment written straight after the authority
// belongs to the path "/"; an empty port (a ":" with nothing after it) is
// the scheme's own; the path keeps ".." and "." segments as written. Bytes
// a URL may not hold (controls) are read as their %XX form; blanks and
// 8-bit bytes stay as they are in the path, for the caller to encode.
#pragma once

#include <optional>

#include "text/text.h"

namespace velkaro {

// A URL's parts as a request needs them.
struct UrlParts {
  Text scheme;  // lower-case: "http", "https", or another scheme's name
  Text host;    // lower-case; an IPv6 literal in brackets
  int port = 0; // the written one, else the scheme's own
  Text path;    // from the first "/" on, query and fragment included
};

// The parts of `url`; nullopt when libcurl's parser refuses it (no host, a
// port outside 0 - 65535, a scheme it cannot read).
[[nodiscard]] std::optional<UrlParts> SplitUrl(std::string_view url);

// The host, lower-cased; empty for a URL the parser refuses.
[[nodiscard]] Text HostFromUrl(std::string_view url);

// The path from its first "/" to the end, query and fragment included; "/"
// when nothing follows the authority or the parser refuses the URL.
[[nodiscard]] Text PathFromUrl(std::string_view url);

// The port of an http URL or a URL without scheme: the one written, else
// 80 (also for a URL the parser refuses). For any other scheme its own
// port, written or not.
[[nodiscard]] int PortFromUrl(std::string_view url);

// An "http://" or "https://" URL (any case) as libcurl reads it for a
// request, in its normal form: the scheme in lower case, a "/" before a
// query or fragment written straight after the authority ("http://h?q"
// gives "http://h/?q"), an empty port left out, so the scheme's own port
// applies. Anything else, and a URL the parser refuses, is unchanged.
[[nodiscard]] Text RequestUrl(std::string_view url);

// `url` without its user information ("user:password@"), in libcurl's
// normal form; unchanged when it has none or the parser refuses it. For
// the URL repeated in a request's own header lines.
[[nodiscard]] Text WithoutUserInfo(std::string_view url);

// Port for an "https://" URL (any case): the one written, else 443.
[[nodiscard]] int HttpsPortFromUrl(std::string_view url);

}  // namespace velkaro
