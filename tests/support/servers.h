// Real servers on loopback for the tests, each started on a free port and
// stopped when the object goes: nginx, tinyproxy and microsocks with temporary
// configurations, and a capture server of our own that records the exact
// request bytes and answers with canned replies, faults included.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <functional>
#include <optional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/eventually.h"

namespace velkaro::testing {

// A loopback port nobody listens on right now. Another process may take it
// before it is used: servers that can bind port 0 do so instead.
int FreePort();

// A fresh directory (mode 0755: others may read, only we may write), removed
// with everything in it.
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

// Points the user's data, configuration, cache and state folders (the XDG
// variables) at fresh folders for the life of the object, in this process
// and every program it starts: what a test runs (the window's history, a
// window manager's log, a browser's cache) never writes into the machine's
// own folders, nor finds what an earlier run left there.
class OwnUserFolders {
 public:
  OwnUserFolders();
  OwnUserFolders(const OwnUserFolders&) = delete;
  OwnUserFolders& operator=(const OwnUserFolders&) = delete;

 private:
  TempDir dir_;
};

// A program run in the background until the object goes (SIGTERM, then it
// is reaped); it is also killed if the test process dies first. Only a
// process this object started is ever signalled.
class ChildProcess {
 public:
  // `inheritedSocket`, when not -1, is handed to the program as descriptor 3;
  // `outputPath`, when not empty, takes what the program writes on its
  // standard output and error (appended).
  explicit ChildProcess(const std::vector<std::string>& argv, int inheritedSocket = -1,
                        const std::string& outputPath = "");
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // False when fork failed.
  bool Started() const { return pid_ > 0; }
  // True once the program has ended (it is reaped then).
  bool HasExited();
  // Waits for the program to end: its exit code, 128 + signal when killed,
  // or nullopt when it is still running after `limit`.
  std::optional<int> WaitForExit(std::chrono::milliseconds limit);
  // Sends `signal` to the program while it runs; nothing once it has ended.
  void Signal(int signal);
  // The program's peak resident memory in KB, once it has ended; 0 before.
  long PeakResidentKb() const { return peakResidentKb_; }

 private:
  pid_t pid_ = -1;
  std::optional<int> exitCode_;
  long peakResidentKb_ = 0;
};

// Waits until something accepts connections on the port; false after 10 s.
bool WaitForPort(int port);

// Starts a server program on a free port and waits until it listens; a port
// taken in the meantime by another process makes it try another. The
// program comes from `argvForPort(port)`; its output goes to `outputPath`
// when one is given. nullptr when no attempt worked.
std::unique_ptr<ChildProcess> StartListeningServer(
    const std::function<std::vector<std::string>(int port)>& argvForPort, int& port,
    const std::string& outputPath = "");

class NginxServer {
 public:
  // `serverConfig` goes inside the server block; the site's files are
  // Root()/...; the access log records "$connection $request_uri" lines.
  // With `tls` the server speaks https with a self-signed certificate.
  explicit NginxServer(const std::string& serverConfig = "", bool tls = false);
  bool Running() const { return process_ != nullptr; }
  int Port() const { return port_; }
  std::string BaseUrl() const {
    return (tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_);
  }
  const TempDir& Dir() const { return dir_; }
  std::string Root() const { return dir_.Path() + "/www"; }
  // Lines of the access log so far.
  std::vector<std::string> AccessLog() const;
  // The request URIs of the access log, once it holds `count` of them or
  // `limit` has passed (nginx logs a request just after its response).
  std::vector<std::string> LoggedUris(std::size_t count, std::chrono::milliseconds limit,
                                      const std::function<void()>& betweenChecks = {}) const;

 private:
  TempDir dir_;
  int port_;
  bool tls_;
  std::unique_ptr<ChildProcess> process_;
};

class TinyProxy {
 public:
  // `extraConfig`: more lines of configuration, such as "BasicAuth user password\n".
  explicit TinyProxy(const std::string& extraConfig = "");
  bool Running() const { return process_ != nullptr; }
  int Port() const { return port_; }
  std::string Log() const { return dir_.Read("tinyproxy.log"); }

 private:
  TempDir dir_;
  int port_;
  std::unique_ptr<ChildProcess> process_;
};

// A SOCKS5 proxy (microsocks) on loopback, asking for a user name and
// password when given them. Log() holds a line for every connection it
// made, with the host and port as the client named them: a name there was
// resolved by the proxy, as socks5h asks.
class SocksProxy {
 public:
  SocksProxy(const std::string& user = "", const std::string& password = "");
  bool Running() const { return process_ != nullptr; }
  int Port() const { return port_; }
  std::string Log() const { return dir_.Read("socks.log"); }

 private:
  TempDir dir_;
  int port_ = 0;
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
  // Listens on a loopback port the system picks.
  explicit CaptureServer(Handler handler);
  // Serves on a socket that already listens; the server closes it.
  CaptureServer(Handler handler, int listeningSocket);
  ~CaptureServer();
  int Port() const { return port_; }
  std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Every request received so far, bytes exactly as they came.
  std::vector<std::string> Requests() const;
  int Connections() const { return connections_.load(); }

 private:
  void AcceptLoop();
  void Serve(int client);
  void ServeRequests(int client);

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

// A handler that a child process of this test program can serve. Declare
// one at namespace scope, so that the child, which runs the same program
// afresh, knows it by its name too.
class ChildHandler {
 public:
  ChildHandler(std::string name, CaptureServer::Handler handler);
  const std::string& Name() const { return name_; }

 private:
  std::string name_;
};

// Called first thing in a test program's main: when the program was started
// to serve a ChildHandler, serves it until killed and never returns.
void ServeChildHandlerIfAsked(int argc, char** argv);

// A capture server in a child process of its own, so that its threads do
// not count among the threads of the process under test. The child is this
// test program started again (never a fork that goes on running here), and
// it serves on a socket bound before it starts, so the port cannot be taken.
class ForkedCaptureServer {
 public:
  explicit ForkedCaptureServer(const ChildHandler& handler);
  int Port() const { return port_; }
  std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  int port_ = 0;
  std::unique_ptr<ChildProcess> process_;
};

// A canned HTTP/1.1 response with a Content-Length.
std::string HttpResponse(const std::string& body, const std::string& extraHeaders = "",
                         const std::string& status = "200 OK");

}  // namespace velkaro::testing
