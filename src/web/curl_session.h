// The process-wide libcurl state and the easy handles transfers borrow.
//
// libcurl is set up once for the process, and SIGPIPE is ignored once, on
// the thread that starts the first transfer, so no worker ever touches
// process-wide signal state. One share handle holds the cookie store (in
// memory only) and the DNS cache for every transfer. Connections are not
// shared: each easy handle keeps its own connection cache and serves one
// transfer at a time. A returned handle goes back to a small pool, and the
// next transfer gets the handle returned last, so consecutive requests to a
// host reuse its keep-alive connection. A worker that is abandoned keeps its
// handle until it ends. Safe to use from any thread.
//
// TLS is always verified, to the host and to an https proxy: peer
// certificate and host name, against the system's certificate store. Tests
// that serve https with a certificate authority of their own hand its file
// to the request layer here; nothing the shipped program reads at run time
// (environment, files) can change it.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>

namespace velkaro {

// Sets libcurl up for the process and ignores SIGPIPE (once); call before
// starting workers.
void EnsureCurlReady();
// The share handle (cookies, DNS) every transfer uses.
CURLSH* SharedCurlState();

// Gives a borrowed handle back to the pool.
struct ReturnToPool {
  void operator()(CURL* handle) const;
};
using BorrowedHandle = std::unique_ptr<CURL, ReturnToPool>;

// An easy handle for one transfer, lent to the caller alone until the
// pointer goes. It comes with the session's base options (signals left
// alone, the share attached, TLS verified) and nothing else; null when
// libcurl cannot make one.
[[nodiscard]] BorrowedHandle BorrowHandle();

// Handles the pool keeps idle; handles returned beyond this are closed.
inline constexpr std::size_t kIdleHandlesKept = 4;

// For tests only: later requests trust the PEM certificates in the file at
// `path` instead of the system's store; "" goes back to the system's store.
void SetCertificateAuthorityForTests(const std::string& path);

}  // namespace velkaro
