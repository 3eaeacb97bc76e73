// The request the worker carries out, and what it brings back, as typed
// values: what FetchUrl hands to the worker thread and gets back from it.
// The request record (request_record.h) is the same exchange in its
// documented byte-slot form, converted to and from these at its edge.
#pragma once

#include <cstdint>
#include <optional>

#include "text/text.h"
#include "web/fetch_outcome.h"

namespace velkaro {

enum class HttpMethod {
  kGet,
  kPost,
  kNone,  // a method the worker cannot send: the exchange fails unsent
};

enum class Redirects { kFollow, kRefuse };

struct WebRequest {
  Text url;  // "http://" or "https://" in front
  HttpMethod method = HttpMethod::kGet;
  // The proxy as proxy_address.h names it: nullopt the environment's, ""
  // none, else "host[:port]" of an HTTP proxy or a proxy URL.
  std::optional<Text> proxy;
  Text headerLines;  // the caller's own lines, each ending "\r\n"
  Bytes postData;    // sent for kPost
  Text cookies;      // the caller's cookie text; not blank, it replaces the store's cookies
  Redirects redirects = Redirects::kFollow;
  // The exchange ends as timed out once this long has passed since it
  // started; 0 or less: no limit of its own (the caller's wait has one).
  std::int64_t timeLimitMs = 0;
};

struct WebResponse {
  Bytes body;        // on failure what arrived before it
  Text cookiePairs;  // "name=value;" for every Set-Cookie line of the final response
  Text headerBlock;  // the final response's raw header block
  FetchOutcome outcome;
};

// The method's name on the request line; empty for kNone.
[[nodiscard]] const char* MethodName(HttpMethod method);

}  // namespace velkaro
