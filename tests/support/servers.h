// Real servers on loopback for the tests, each started on a free port and
// stopped when the object goes: nginx and tinyproxy with temporary
// configurations, and a capture server of our own that records the exact
// request bytes and answers with canned replies, faults included.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <memory>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velkaro::testing {

// A loopback port nobody listens on right now.
int FreePort();

// A fresh directory, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& Path() const { return path_; }
  // Writes `bytes` to Path()/name, creating folders on the way.
  void Write(const std::string& name, const std::string& bytes) const;
  std::string Read(const std::string& name) const;

 private:
  std::string path_;
};

// A program run in the background until the object goes.
class ChildProcess {
 public:
  explicit ChildProcess(std::vector<std::string> argv);
  ~ChildProcess();
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// Waits until something accepts connections on the port; false after 10 s.
bool WaitForPort(int port);

class NginxServer {
 public:
  // `serverConfig` goes inside the server block; the site's files are
  // Root()/...; the access log records "$connection $request_uri" lines.
  // With `tls` the server speaks https with a self-signed certificate.
  explicit NginxServer(const std::string& serverConfig = "", bool tls = false);
  int Port() const { return port_; }
  std::string BaseUrl() const {
    return (tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_);
  }
  const TempDir& Dir() const { return dir_; }
  std::string Root() const { return dir_.Path() + "/www"; }
  // Lines of the access log so far.
  std::vector<std::string> AccessLog() const;

 private:
  TempDir dir_;
  int port_;
  bool tls_;
  std::unique_ptr<ChildProcess> process_;
};

class TinyProxy {
 public:
  TinyProxy();
  int Port() const { return port_; }
  std::string Log() const { return dir_.Read("tinyproxy.log"); }

 private:
  TempDir dir_;
  int port_;
  std::unique_ptr<ChildProcess> process_;
};

// What the capture server does with one request.
struct CannedReply {
  std::string bytes;                           // sent as they are
  int delayMs = 0;                             // before answering; -1: never answer
  std::size_t resetAfter = std::string::npos;  // send this many bytes, then reset
  bool keepOpen = false;                       // wait for a next request on the connection
  int dripMs = 0;                              // send one byte every dripMs milliseconds
};

class CaptureServer {
 public:
  using Handler = std::function<CannedReply(const std::string& request)>;
  // Listens on `port`, or on a free one when it is 0.
  explicit CaptureServer(Handler handler, int port = 0);
  ~CaptureServer();
  int Port() const { return port_; }
  std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Every request received so far, bytes exactly as they came.
  std::vector<std::string> Requests() const;
  int Connections() const { return connections_.load(); }

 private:
  void AcceptLoop();
  void Serve(int client);

  Handler handler_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::vector<int> clients_;
  std::thread acceptor_;
  std::vector<std::thread> servers_;
};

// A capture server in a child process of its own, so that its threads do
// not count among the threads of the process under test.
class ForkedCaptureServer {
 public:
  explicit ForkedCaptureServer(CaptureServer::Handler handler);
  ~ForkedCaptureServer();
  int Port() const { return port_; }
  std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  int port_;
  pid_t pid_;
};

// A canned HTTP/1.1 response with a Content-Length.
std::string HttpResponse(const std::string& body, const std::string& extraHeaders = "",
                         const std::string& status = "200 OK");

}  // namespace velkaro::testing
