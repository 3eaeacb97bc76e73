/*
 * Runs the openssl command line to make a throwaway certificate authority and the server
 * certificates it signs, then starts nginx with one of them. The authority's constructor lays out
 * the folder that Issue's signing step later reads and updates. Failures are carried along, not
 * thrown: without an authority Issue returns empty paths, and with empty paths the https server
 * never comes up, so callers check Made() and Up().
 */
#include "support/tls.h"

#include <chrono>
#include <cstdio>
#include <vector>

namespace velkaro::testing {
namespace {

// The openssl configuration of the authority: a CA certificate with no
// intermediate below it, signing server certificates that carry the host
// name as their subject alternative name (from an extension file).
std::string AuthorityConfig(const std::string& dir) {
  // unique_subject = no lets one host name be issued more than once, for instance a current and an
  // expired certificate. The CN under [ name ] gives way to the -subj argument.
  return "[ ca ]\ndefault_ca = test_ca\n"
         "[ test_ca ]\n"
         "database = " +
         dir + "/index.txt\nnew_certs_dir = " + dir + "/issued\ncertificate = " + dir +
         "/ca.pem\nprivate_key = " + dir + "/ca.key\nserial = " + dir +
         "/serial\n"
         "default_md = sha256\npolicy = any_name\nunique_subject = no\nemail_in_dn = no\n"
         "[ any_name ]\ncommonName = supplied\n"
         "[ req ]\ndistinguished_name = name\nprompt = no\n[ name ]\nCN = unused\n"
         "[ authority ]\nbasicConstraints = critical, CA:TRUE, pathlen:0\n"
         "keyUsage = critical, keyCertSign, cRLSign\nsubjectKeyIdentifier = hash\n";
}

std::string LeafExtensions(const std::string& hostName) {
  // Passed to the signing step through -extfile, because openssl ca does not by default copy
  // extensions from the request.
  return "[ leaf ]\nbasicConstraints = critical, CA:FALSE\n"
         "keyUsage = critical, digitalSignature\n"
         "extendedKeyUsage = serverAuth\nsubjectAltName = DNS:" +
         hostName + "\n";
}

using Arguments = std::vector<std::string>;

constexpr int kServerStartAttempts = 5;

Arguments operator+(Arguments a, const Arguments& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// -nodes leaves the key unencrypted, so neither openssl nor nginx stops to ask for a passphrase.
const Arguments kNewKey = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};

// Runs openssl with `arguments` as they are (no shell), its output discarded.
bool Openssl(const Arguments& arguments) {
  // The word after the script becomes $0, so "$@" starts at the first of `arguments`: {"req",
  // "-new"} runs `openssl req -new`. With exec the shell is replaced, so the process waited for is
  // openssl itself.
  ChildProcess openssl(Arguments{"sh", "-c", "exec openssl \"$@\" >/dev/null 2>&1", "openssl"} +
                       arguments);
  // A timeout gives nullopt, which does not equal 0 and so counts as failure.
  if (openssl.WaitForExit(std::chrono::seconds(60)) == 0) return true;
  std::fprintf(stderr, "openssl %s failed\n", arguments.empty() ? "" : arguments[0].c_str());
  return false;
}

Arguments ValidityArguments(Validity validity) {
  switch (validity) {
    case Validity::Current:
      return {"-days", "2"};
    case Validity::Expired:
      // Both ends are fixed dates because -days counts from the present.
      return {"-startdate", "20200101000000Z", "-enddate", "20200102000000Z"};
  }
  return {};
}

}  // namespace

TestCertificateAuthority::TestCertificateAuthority() {
  const std::string d = dir_.Path();
  dir_.Write("openssl.cnf", AuthorityConfig(d));
  dir_.Write("index.txt", "");
  dir_.Write("serial", "1000\n");
  // openssl ca puts a copy of each certificate in this folder and does not create it; writing a
  // placeholder does.
  dir_.Write("issued/.keep", "");
  made_ =
      Openssl(Arguments{"req", "-x509", "-config", d + "/openssl.cnf", "-extensions", "authority"} +
              kNewKey +
              Arguments{"-days", "2", "-subj", "/CN=Velkaro test authority", "-keyout",
                        d + "/ca.key", "-out", d + "/ca.pem"});
}

// The counter rises even when a step fails, so no two calls share file names: the first uses
// server1.ext, server1.key, server1.csr and server1.pem.
ServerCertificate TestCertificateAuthority::Issue(const std::string& hostName, Validity validity) {
  const std::string d = dir_.Path();
  const std::string base = d + "/server" + std::to_string(++issued_);
  dir_.Write("server" + std::to_string(issued_) + ".ext", LeafExtensions(hostName));
  const bool made = made_ &&
                    Openssl(Arguments{"req", "-new", "-config", d + "/openssl.cnf"} + kNewKey +
                            Arguments{"-subj", "/CN=" + hostName, "-keyout", base + ".key", "-out",
                                      base + ".csr"}) &&
                    Openssl(Arguments{"ca", "-batch", "-notext", "-config", d + "/openssl.cnf",
                                      "-in", base + ".csr", "-out", base + ".pem", "-extfile",
                                      base + ".ext", "-extensions", "leaf"} +
                            ValidityArguments(validity));
  if (!made) return {};
  return {base + ".pem", base + ".key"};
}

HttpsNginxServer::HttpsNginxServer(const ServerCertificate& certificate,
                                   const std::string& serverConfig) {
  if (!certificate.Made()) {  // plain http only; Up() stays false
    nginx_ = std::make_unique<NginxServer>(serverConfig);
    return;
  }
  // nginx does not start when the https port was taken in the meantime:
  // then another port is tried.
  for (int attempt = 0; attempt < kServerStartAttempts && !up_; ++attempt) {
    port_ = FreePort();
    nginx_ = std::make_unique<NginxServer>("    listen 127.0.0.1:" + std::to_string(port_) +
                                           " ssl;\n    ssl_certificate " + certificate.certificate +
                                           ";\n    ssl_certificate_key " + certificate.key + ";\n" +
                                           serverConfig);
    // Running() comes first, so a failed start moves on without WaitForPort's 10 s wait.
    up_ = nginx_->Running() && WaitForPort(port_);
  }
}

}  // namespace velkaro::testing
