/*
 * Turns a request method into its request-line text, with an empty string rather than null for
 * kNone.
 */
#include "web/web_request.h"

namespace velkaro {

const char* MethodName(HttpMethod method) {
  switch (method) {
    case HttpMethod::kGet:
      return "GET";
    case HttpMethod::kPost:
      return "POST";
    case HttpMethod::kNone:
      break;
  }
  return "";
}

}  // namespace velkaro
