/*
 * Starts nginx as a child process on a configuration written into the object's own temporary
 * directory. The constructor does it all: it prepares the directories, looks for the echo module,
 * then has a callback write the configuration for the port it is handed. Only a started process
 * sets up_, so callers ask IsUp() before using Port().
 */
#include "slow_nginx.h"

#include <cstdio>
#include <filesystem>

namespace velkaro::bench {
namespace {

// nginx gets the delay in seconds with three decimals: 30 ms becomes "0.030".
std::string DelaySeconds(int delayMs) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", delayMs / 1000.0);
  return text;
}

// load_module has to stand before the events block. Without daemon and master, the child process
// started is the server itself.
std::string Config(const std::string& dir, int port, int delayMs) {
  std::string config = "load_module " + std::string(kEchoModulePath) +
                       ";\ndaemon off;\nmaster_process off;\nerror_log " + dir +
                       "/error.log;\npid " + dir +
                       "/nginx.pid;\nevents { worker_connections 256; }\nhttp {\n"
                       "  access_log off;\n";
  for (const char* temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
    config += "  " + std::string(temp) + "_temp_path " + dir + "/temp/" + temp + ";\n";
  config +=
      "  types { text/html html; }\n  default_type application/octet-stream;\n"
      "  keepalive_timeout 60s;\n  keepalive_requests 10000;\n  gzip off;\n"
      "  server {\n    listen 127.0.0.1:" +
      std::to_string(port) + ";\n    root " + dir +
      "/www;\n"
      // The wait, then the page as the plain server would send it.
      "    location = /f/like/furank { echo_sleep " +
      DelaySeconds(delayMs) +
      "; echo_exec @page; }\n"
      "    location @page { try_files /forum/$arg_pn.html /forum/1.html; }\n"
      "  }\n}\n";
  return config;
}

}  // namespace

SlowNginx::SlowNginx(int delayMs) {
  const std::string d = dir_.Path();
  // nginx creates the temp paths themselves but not their parent.
  std::filesystem::create_directories(d + "/temp");
  dir_.Write("www/forum/.keep", "");
  if (!std::filesystem::exists(kEchoModulePath)) return;
  process_ = testing::StartListeningServer(
      [&](int port) {
        dir_.Write("nginx.conf", Config(d, port, delayMs));
        return std::vector<std::string>{"nginx", "-p", d, "-c", d + "/nginx.conf"};
      },
      port_);
  up_ = process_ != nullptr;
}

}  // namespace velkaro::bench
