// https peers for the tests: a certificate authority made with openssl for
// one test run, the server certificates it issues (current, expired, for
// any host name), and nginx speaking https with one of them on loopback.
// The authority's certificate reaches the program under test only through
// SetCertificateAuthorityForTests (web/curl_session.h).
#pragma once

#include <memory>
#include <string>

#include "support/servers.h"

namespace velkaro::testing {

// A key and certificate pair in PEM files; empty paths when making it failed.
struct ServerCertificate {
  std::string certificate;
  std::string key;
  bool Made() const { return !certificate.empty() && !key.empty(); }
};

enum class Validity {
  Current,  // valid from now for two days
  Expired,  // valid for one day in 2020 only
};

class TestCertificateAuthority {
 public:
  // Makes the authority's key and self-signed certificate in a temporary folder.
  TestCertificateAuthority();
  // False when openssl could not make the authority.
  [[nodiscard]] bool Made() const { return made_; }
  // The authority's certificate (PEM): what a client is to trust.
  std::string CertificatePath() const { return dir_.Path() + "/ca.pem"; }
  // A server certificate for the DNS name `hostName`, signed by the authority.
  [[nodiscard]] ServerCertificate Issue(const std::string& hostName,
                                        Validity validity = Validity::Current);

 private:
  TempDir dir_;
  bool made_ = false;
  int issued_ = 0;
};

// nginx answering https on a port of its own with `certificate` (and plain
// http on the NginxServer's port); `serverConfig` as for NginxServer.
class HttpsNginxServer {
 public:
  explicit HttpsNginxServer(const ServerCertificate& certificate,
                            const std::string& serverConfig = "");
  int Port() const { return port_; }
  // True once the https port accepts connections.
  [[nodiscard]] bool Up() const { return up_; }
  // "https://localhost:PORT": the host name the test certificates are issued for.
  std::string BaseUrl() const { return "https://localhost:" + std::to_string(port_); }
  const NginxServer& Nginx() const { return *nginx_; }

 private:
  int port_ = 0;
  std::unique_ptr<NginxServer> nginx_;
  bool up_ = false;
};

}  // namespace velkaro::testing
