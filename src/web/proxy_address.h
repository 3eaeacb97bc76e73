// Naming the proxy a request goes through, and telling whether a name can
// be used, without ever showing the credentials it may carry.
//
// A proxy is given as text, in one of three ways: not at all (std::nullopt:
// libcurl reads the environment as it does for its own tool, http_proxy,
// https_proxy, all_proxy and no_proxy and their upper-case forms, except
// HTTP_PROXY); "" (no proxy, not even the environment's); or a name.
// A name is "host[:port]" (an HTTP proxy, the request record's form) or a
// URL "scheme://[user:password@]host[:port]" with http, https or socks5h
// (the proxy resolves the forum's name). A named proxy takes every request:
// no_proxy does not apply to it.
#pragma once

#include <optional>
#include <string>

#include "text/text.h"

namespace velkaro {

// The URL libcurl is given for `name`: "http://" put in front of a
// "host[:port]", a URL as it is, "" for "".
[[nodiscard]] Text ProxyUrlFor(const Text& name);

// One sentence saying why `name` cannot serve as a proxy (not a URL, another
// scheme than http, https or socks5h, no host), naming it without its
// credentials; "" when it can, and for "".
[[nodiscard]] std::string ProxyNameProblem(const Text& name);

// `name` as it may be shown: its URL without "user:password@"; for a name
// libcurl cannot read, the text with everything before its last "@" after
// the scheme left out.
[[nodiscard]] Text ProxyWithoutCredentials(const Text& name);

// `text` (an error message, say) with the "user:password@" of every URL in
// it left out.
[[nodiscard]] std::string WithoutCredentialsIn(std::string text);

}  // namespace velkaro
