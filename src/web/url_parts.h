// Taking a URL apart for the request worker. No validation: every input
// gives a result, oddities included (see each routine).
#pragma once

#include "text/text.h"

namespace velkaro {

// The host, lower-cased: every "https://" and then "http://" removed, cut
// before the first "/" and then the first ":". A scheme in capitals is not
// removed, and user information gives the user name.
[[nodiscard]] Text HostFromUrl(std::string_view url);

// From the first "/" at or after where the host first occurs (ignoring
// case) to the end, query and fragment included; "/" when there is none.
[[nodiscard]] Text PathFromUrl(std::string_view url);

// The number after the first ":" of the authority of an "http://" URL (any
// case) or a URL without scheme; 80 when no ":" is written, 0 when no
// number follows it. Any other scheme's name counts as the authority.
[[nodiscard]] int PortFromUrl(std::string_view url);

// An "http://" or "https://" URL (any case) as a browser reads it for a
// request: a query or fragment written straight after the authority gets
// a "/" before it ("http://h?q" gives "http://h/?q"), and an empty port (a
// ":" with nothing after it) is left out, so the scheme's own port applies.
// Anything else is unchanged.
[[nodiscard]] Text RequestUrl(std::string_view url);

// Port for an "https://" URL (any case): the one written, else 443.
[[nodiscard]] int HttpsPortFromUrl(std::string_view url);

}  // namespace velkaro
