// The request's header text and what the response's header block tells.
//
// The header text is the caller's lines completed with defaults: Accept,
// Referer (the URL without its user information, unless the caller wrote
// "RefererNo" or its own Referer),
// Accept-Language, for a POST with a body Content-Type and Content-Length,
// and the Cookie line. Word tests ("does the text contain Accept") ignore
// ASCII case and match anywhere, also inside another line.
#pragma once

#include <vector>

#include "text/text.h"

namespace velkaro {

extern const char kDefaultAgent[];

struct HeaderInput {
  Text url;
  Text method;  // "GET", "POST" or anything else (nothing is sent)
  Text headers;
  Bytes postData;
  Text cookies;
};

// The agent: the value of the caller's "User-Agent:" line, trimmed (empty
// when no line break follows it), else the default agent.
[[nodiscard]] Text AgentFor(std::string_view headers);

// The caller's header text with the default lines appended.
[[nodiscard]] Text CompleteHeaderText(const HeaderInput& input);

struct ReceivedCookie {
  Text name;  // empty when the line has no "=" before its data
  Text data;  // everything after the first "=", attributes included
};

struct ReceivedCookies {
  Text pairs;  // "name=value;" for every Set-Cookie line
  std::vector<ReceivedCookie> cookies;
};

// The cookies of every "Set-Cookie: " line (any case) in a header block.
[[nodiscard]] ReceivedCookies CookiesInHeaderBlock(std::string_view headerBlock);

}  // namespace velkaro
