// How one HTTP exchange ended, as a value: fetched (with the final
// response's status, whatever it is), failed (and why), timed out or
// abandoned. The request worker fills it in from libcurl's result; the
// waiting side adds the ends only it can see (time-out, abandoned).
#pragma once

#include <string>

#include "text/text.h"

namespace velkaro {

enum class FetchEnd {
  kFetched,    // a whole response arrived; any status, 404 and 500 included
  kFailed,     // the exchange broke off; FetchOutcome::reason says why
  kTimedOut,   // the caller's time limit passed first
  kAbandoned,  // the caller gave the request up (abandonWhen)
};

enum class FailReason {
  kNone,              // not failed
  kBadUrl,            // blank, or a URL libcurl cannot take
  kHostNotFound,      // the host's name did not resolve
  kRefused,           // nobody accepted the connection
  kReset,             // the peer reset or closed the connection early
  kTls,               // handshake failed or the certificate proves nothing
  kCutShort,          // the body ended before its declared length or last chunk
  kOverCap,           // the body went past kBodyCapBytes; the first bytes are kept
  kHttpsToHttp,       // an https request was redirected to plain http
  kTooManyRedirects,  // more redirects than the worker follows
  kProxyNotFound,     // the proxy's name did not resolve
  kProxyRefused,      // the proxy accepted no connection
  kProxyAuth,         // the proxy wants credentials it did not get, or refused them
  kProxyFailed,       // the proxy could not open the way to the host (its status, or SOCKS)
  kOther,             // anything else libcurl reports
};

struct FetchOutcome {
  FetchEnd end = FetchEnd::kFailed;
  FailReason reason = FailReason::kNone;  // for kFailed
  int httpStatus = 0;                     // of the last response that arrived; 0: none
  // The caller's URL, or after redirects where the last one pointed (also
  // when it was refused, as for kHttpsToHttp); "" for a blank URL.
  Text finalUrl;
  std::string detail;  // libcurl's own error text, for logs; may be empty
};

// The enumerator's name without its "k" ("Fetched", "CutShort"), for logs.
[[nodiscard]] const char* FetchEndName(FetchEnd end);
[[nodiscard]] const char* FailReasonName(FailReason reason);

}  // namespace velkaro
