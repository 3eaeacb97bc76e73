// A local nginx whose member-ranking pages come after a fixed delay, as
// they do over a link with latency: the forum's pages are Root()/forum/<n>.html
// and /f/like/furank?pn=<n> answers page n (page 1 when there is no such
// file) after `delayMs`. The delay comes from nginx's echo module
// (libnginx-mod-http-echo), loaded by the configuration itself.
#pragma once

#include <memory>
#include <string>

#include "support/servers.h"

namespace velkaro::bench {

class SlowNginx {
 public:
  explicit SlowNginx(int delayMs);
  // False when nginx did not come up, e.g. without the echo module.
  [[nodiscard]] bool IsUp() const { return up_; }
  int Port() const { return port_; }
  std::string Root() const { return dir_.Path() + "/www"; }
  const testing::TempDir& Dir() const { return dir_; }

 private:
  testing::TempDir dir_;
  int port_ = 0;
  std::unique_ptr<testing::ChildProcess> process_;
  bool up_ = false;
};

// Where Debian's package puts the echo module.
inline constexpr char kEchoModulePath[] = "/usr/lib/nginx/modules/ngx_http_echo_module.so";

}  // namespace velkaro::bench
