// The process-wide libcurl state: global set-up once, and one share handle
// holding the cookie store (in memory only), the DNS cache and the
// connection cache, so consecutive requests to a host reuse one keep-alive
// connection. Safe to use from any thread.
#pragma once

#include <curl/curl.h>

namespace velkaro {

// Sets libcurl up for the process (once); call before starting workers.
void EnsureCurlReady();
// The share handle every request uses.
CURLSH* SharedCurlState();

}  // namespace velkaro
