#include "support/servers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace velkaro::testing {
namespace {

sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// Listens on `port` (0: a free one, written back).
int ListenOn(int& port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address = Loopback(port);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  listen(fd, 64);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  port = ntohs(address.sin_port);
  return fd;
}

// Length of a complete request at the start of `data`, or 0 when more must come.
std::size_t CompleteRequestLength(const std::string& data) {
  const std::size_t end = data.find("\r\n\r\n");
  if (end == std::string::npos) return 0;
  std::size_t bodyLength = 0;
  std::string head = data.substr(0, end);
  for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (auto at = head.find("\r\ncontent-length:"); at != std::string::npos) {
    bodyLength = std::strtoul(head.c_str() + at + 17, nullptr, 10);
  }
  return data.size() >= end + 4 + bodyLength ? end + 4 + bodyLength : 0;
}

void SendAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return;
    data += n, size -= static_cast<std::size_t>(n);
  }
}

void Reset(int fd) {
  linger hard{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
}

}  // namespace

int FreePort() {
  int port = 0;
  close(ListenOn(port));
  return port;
}

bool WaitForPort(int port) {
  for (int i = 0; i < 1000; ++i) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = Loopback(port);
    bool up = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    if (up) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "velkaro-XXXXXX").string();
  path_ = mkdtemp(pattern.data());
  std::filesystem::permissions(path_, std::filesystem::perms::all);
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void TempDir::Write(const std::string& name, const std::string& bytes) const {
  std::filesystem::path file = std::filesystem::path(path_) / name;
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

std::string TempDir::Read(const std::string& name) const {
  std::ifstream in(std::filesystem::path(path_) / name, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

ChildProcess::ChildProcess(std::vector<std::string> argv) {
  pid_ = fork();
  if (pid_ == 0) {
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
}

ChildProcess::~ChildProcess() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}

NginxServer::NginxServer(const std::string& serverConfig, bool tls) : port_(FreePort()), tls_(tls) {
  const std::string d = dir_.Path();
  std::string listen = "    listen 127.0.0.1:" + std::to_string(port_) + ";\n";
  if (tls) {
    const std::string make =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost -keyout " + d +
        "/key.pem -out " + d + "/cert.pem >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0)
      std::fputs("openssl could not make a certificate\n", stderr);
    listen = "    listen 127.0.0.1:" + std::to_string(port_) + " ssl;\n    ssl_certificate " + d +
             "/cert.pem;\n    ssl_certificate_key " + d + "/key.pem;\n";
  }
  dir_.Write("www/.keep", "");
  std::filesystem::create_directories(d + "/temp");
  dir_.Write("nginx.conf",
             "daemon off;\nmaster_process off;\nerror_log " + d + "/error.log;\npid " + d +
                 "/nginx.pid;\nevents { worker_connections 256; }\nhttp {\n"
                 "  log_format conn '$connection $request_uri';\n"
                 "  access_log " +
                 d +
                 "/access.log conn;\n"
                 "  client_body_temp_path " +
                 d +
                 "/temp/body;\n"
                 "  proxy_temp_path " +
                 d +
                 "/temp/proxy;\n"
                 "  fastcgi_temp_path " +
                 d +
                 "/temp/fastcgi;\n"
                 "  uwsgi_temp_path " +
                 d +
                 "/temp/uwsgi;\n"
                 "  scgi_temp_path " +
                 d +
                 "/temp/scgi;\n"
                 "  types { text/html html; }\n  default_type application/octet-stream;\n"
                 "  keepalive_timeout 60s;\n  keepalive_requests 10000;\n  gzip off;\n"
                 "  server {\n" +
                 listen + "    root " + d + "/www;\n" + serverConfig + "\n  }\n}\n");
  process_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"nginx", "-p", d, "-c", d + "/nginx.conf"});
  WaitForPort(port_);
}

std::vector<std::string> NginxServer::AccessLog() const {
  std::vector<std::string> lines;
  std::istringstream in(dir_.Read("access.log"));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TinyProxy::TinyProxy() : port_(FreePort()) {
  const std::string d = dir_.Path();
  dir_.Write("tinyproxy.conf",
             "Port " + std::to_string(port_) +
                 "\nListen 127.0.0.1\nTimeout 30\nAllow 127.0.0.1\nMaxClients 20\n"
                 "LogFile \"" +
                 d + "/tinyproxy.log\"\nLogLevel Info\n");
  process_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"tinyproxy", "-d", "-c", d + "/tinyproxy.conf"});
  WaitForPort(port_);
}

CaptureServer::CaptureServer(Handler handler, int port) : handler_(std::move(handler)) {
  port_ = port;
  listener_ = ListenOn(port_);
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

CaptureServer::~CaptureServer() {
  stopping_ = true;
  shutdown(listener_, SHUT_RDWR);
  close(listener_);
  acceptor_.join();
  {
    std::lock_guard lock(mutex_);
    for (int client : clients_) shutdown(client, SHUT_RDWR);
  }
  for (std::thread& t : servers_) t.join();
}

void CaptureServer::AcceptLoop() {
  while (!stopping_) {
    int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    if (stopping_) {
      close(client);
      break;
    }
    ++connections_;
    std::lock_guard lock(mutex_);
    clients_.push_back(client);
    servers_.emplace_back([this, client] { Serve(client); });
  }
}

void CaptureServer::Serve(int client) {
  std::string pending;
  char buffer[65536];
  for (bool open = true; open && !stopping_;) {
    std::size_t length;
    while ((length = CompleteRequestLength(pending)) == 0) {
      ssize_t n = recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) {
        close(client);
        return;
      }
      pending.append(buffer, static_cast<std::size_t>(n));
    }
    const std::string request = pending.substr(0, length);
    pending.erase(0, length);
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
    }
    CannedReply reply = handler_(request);
    if (reply.delayMs < 0) {  // never answer: hold the connection until the end
      while (!stopping_ && recv(client, buffer, sizeof buffer, 0) > 0) {
      }
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(reply.delayMs));
    if (reply.dripMs > 0) {
      for (std::size_t i = 0; i < reply.bytes.size() && !stopping_; ++i) {
        SendAll(client, &reply.bytes[i], 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(reply.dripMs));
      }
      break;
    }
    if (reply.resetAfter != std::string::npos) {
      SendAll(client, reply.bytes.data(), std::min(reply.resetAfter, reply.bytes.size()));
      Reset(client);
      break;
    }
    SendAll(client, reply.bytes.data(), reply.bytes.size());
    open = reply.keepOpen;
  }
  close(client);
}

std::vector<std::string> CaptureServer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

ForkedCaptureServer::ForkedCaptureServer(CaptureServer::Handler handler) : port_(FreePort()) {
  pid_ = fork();
  if (pid_ == 0) {
    CaptureServer server(std::move(handler), port_);
    for (;;) pause();
  }
  WaitForPort(port_);
}

ForkedCaptureServer::~ForkedCaptureServer() {
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

std::string HttpResponse(const std::string& body, const std::string& extraHeaders,
                         const std::string& status) {
  return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
         extraHeaders + "\r\n" + body;
}

}  // namespace velkaro::testing
