/*
 * Maps the two outcome enums to fixed names for logs. The names are string literals, so callers
 * may keep the pointers and must not free them.
 */
#include "web/fetch_outcome.h"

namespace velkaro {

const char* FetchEndName(FetchEnd end) {
  // There is no default case, so compilers that check switches over enums can report an enumerator
  // added without a name.
  switch (end) {
    case FetchEnd::kFetched:
      return "Fetched";
    case FetchEnd::kFailed:
      return "Failed";
    case FetchEnd::kTimedOut:
      return "TimedOut";
    case FetchEnd::kAbandoned:
      return "Abandoned";
  }
  return "?";
}

const char* FailReasonName(FailReason reason) {
  switch (reason) {
    case FailReason::kNone:
      return "None";
    case FailReason::kBadUrl:
      return "BadUrl";
    case FailReason::kHostNotFound:
      return "HostNotFound";
    case FailReason::kRefused:
      return "Refused";
    case FailReason::kReset:
      return "Reset";
    case FailReason::kTls:
      return "Tls";
    case FailReason::kCutShort:
      return "CutShort";
    case FailReason::kOverCap:
      return "OverCap";
    case FailReason::kHttpsToHttp:
      return "HttpsToHttp";
    case FailReason::kTooManyRedirects:
      return "TooManyRedirects";
    case FailReason::kProxyNotFound:
      return "ProxyNotFound";
    case FailReason::kProxyRefused:
      return "ProxyRefused";
    case FailReason::kProxyAuth:
      return "ProxyAuth";
    case FailReason::kProxyFailed:
      return "ProxyFailed";
    case FailReason::kOther:
      return "Other";
  }
  // Reached only by a value that matches no enumerator, such as one cast from an integer; callers
  // still get a printable string, not null.
  return "?";
}

}  // namespace velkaro
