// The ways a page's exchange can fail, one per class of reason, for tests
// that check how each view names them. Each fault hits every page of a run
// served by `Reply`; `Refused` has no server at all.
#pragma once

#include <string>

#include "support/servers.h"

namespace velkaro::testing {

enum class PageFault { kRefused, kNotFound, kServerError, kCutShort, kOverCap, kTimedOut };

// The body cap tests set when they check kOverCap, and the page time limit
// for kTimedOut, in seconds.
inline constexpr std::size_t kTestBodyCap = std::size_t{1} << 16;
inline constexpr int kTestPageTimeoutSeconds = 1;

// The server's answer to a request for a page whose body is `page`.
inline CannedReply FaultyReply(PageFault fault, const std::string& page) {
  switch (fault) {
    case PageFault::kNotFound:
      return CannedReply{HttpResponse(page, "", "404 Not Found")};
    case PageFault::kServerError:
      return CannedReply{HttpResponse(page, "", "500 Internal Server Error")};
    case PageFault::kCutShort:  // announces more than it sends, then closes
      return CannedReply{"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(page.size() * 2) +
                         "\r\n\r\n" + page};
    case PageFault::kOverCap:
      return CannedReply{HttpResponse(page + std::string(kTestBodyCap, ' '))};
    case PageFault::kTimedOut:
      return CannedReply{"", -1};
    case PageFault::kRefused:
      break;
  }
  return CannedReply{HttpResponse(page)};
}

}  // namespace velkaro::testing
