// The process-wide libcurl state: global set-up once, and one share handle
// holding the cookie store (in memory only), the DNS cache and the
// connection cache, so consecutive requests to a host reuse one keep-alive
// connection. Safe to use from any thread.
//
// TLS is always verified: peer certificate and host name, against the
// system's certificate store. Tests that serve https with a certificate
// authority of their own hand its file to the request layer here; nothing
// the shipped program reads at run time (environment, files) can change it.
#pragma once

#include <curl/curl.h>

#include <string>

namespace velkaro {

// Sets libcurl up for the process (once); call before starting workers.
void EnsureCurlReady();
// The share handle every request uses.
CURLSH* SharedCurlState();

// Sets up certificate verification on one easy handle before it is used.
void ConfigureTlsVerification(CURL* curl);

// For tests only: later requests trust the PEM certificates in the file at
// `path` instead of the system's store; "" goes back to the system's store.
void SetCertificateAuthorityForTests(const std::string& path);

}  // namespace velkaro
