/*
 * Runs the servers that network tests talk to, either as child processes or as threads of the test
 * program. Outside programs (nginx, tinyproxy, microsocks) go through StartListeningServer, which
 * picks a port, starts a ChildProcess and waits until the port answers. CaptureServer listens by
 * itself: one thread accepts, one more per connection records requests and sends what the handler
 * returns. ForkedCaptureServer runs such a server in a second copy of this program, which finds
 * its handler by name and its socket on a fixed descriptor. Destructors stop what was started, and
 * configs and logs live in a TempDir.
 */
#include "support/servers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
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

constexpr int kInheritedSocket = 3;  // where a child finds the socket it serves on
constexpr int kServerStartAttempts = 5;
constexpr auto kServerStartLimit = std::chrono::seconds(10);
constexpr const char* kServeFlag = "--velkaro-serve-child-handler";

// A socket listening on a loopback port the system picks, and that port;
// aborts the test program when there is none (nothing could run anyway).
int ListenOnFreePort(int& port) {
  // Close-on-exec keeps this socket out of the other programs the tests start, which would
  // otherwise hold the port open.
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = Loopback(0);
  socklen_t length = sizeof address;
  // Binding to port 0 lets the system choose; getsockname then overwrites the address with the
  // port it chose.
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(fd, 64) != 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::perror("test support: no loopback socket to listen on");
    std::abort();
  }
  port = ntohs(address.sin_port);
  return fd;
}

int PortOf(int listeningSocket) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  getsockname(listeningSocket, reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

// The check is a real connection, closed without a request, so the server being checked sees it as
// a client.
bool AcceptsConnections(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = Loopback(port);
  const bool up = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return up;
}

// A static inside a function exists from its first use, so ChildHandler objects at namespace scope
// can register before main, whatever order the files are initialised in.
std::map<std::string, CaptureServer::Handler>& ChildHandlers() {
  static std::map<std::string, CaptureServer::Handler> handlers;
  return handlers;
}

// The link names the running binary whatever the working directory or argv[0] is; on an error the
// path is empty.
std::string ThisProgram() {
  std::error_code error;
  return std::filesystem::read_symlink("/proc/self/exe", error).string();
}

// Length of a complete request at the start of `data`, or 0 when more must come.
std::size_t CompleteRequestLength(const std::string& data) {
  // Only Content-Length tells of a body; without it the request ends at the blank line. With the
  // blank line found at 50 and a length of 5, the request is complete at 50 + 4 + 5 = 59 bytes.
  const std::size_t end = data.find("\r\n\r\n");
  if (end == std::string::npos) return 0;
  std::size_t bodyLength = 0;
  std::string head = data.substr(0, end);
  for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (auto at = head.find("\r\ncontent-length:"); at != std::string::npos) {
    // 17 is the length of the searched text, line break and colon included; strtoul skips the
    // blanks that follow. Lower-casing kept every offset the same.
    bodyLength = std::strtoul(head.c_str() + at + 17, nullptr, 10);
  }
  return data.size() >= end + 4 + bodyLength ? end + 4 + bodyLength : 0;
}

void SendAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a client that has
    // gone into an error return; the default SIGPIPE would end the test program.
    ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return;
    data += n, size -= static_cast<std::size_t>(n);
  }
}

void Reset(int fd) {
  // Lingering for zero seconds makes the later close in Serve send a reset, not an orderly end, so
  // the client sees a broken connection.
  linger hard{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
}

}  // namespace

// The port is free only at the moment of the call and another process may take it next, which is
// why StartListeningServer tries several.
int FreePort() {
  int port = 0;
  close(ListenOnFreePort(port));
  return port;
}

bool WaitForPort(int port) {
  return Eventually([port] { return AcceptsConnections(port); }, kServerStartLimit);
}

std::unique_ptr<ChildProcess> StartListeningServer(
    const std::function<std::vector<std::string>(int port)>& argvForPort, int& port,
    const std::string& outputPath) {
  for (int attempt = 0; attempt < kServerStartAttempts; ++attempt) {
    // Each attempt asks for the arguments again, so a callback can write a config file for the new
    // port first. A server that fails is stopped by its destructor at the end of the attempt.
    port = FreePort();
    auto server = std::make_unique<ChildProcess>(argvForPort(port), -1, outputPath);
    if (!server->Started()) continue;
    // A server that could not bind ends at once; one that listens stays.
    const bool up = Eventually([&] { return server->HasExited() || AcceptsConnections(port); },
                               kServerStartLimit);
    // The wait also ends when the server exits, so that is asked again before the port counts as
    // its own.
    if (up && !server->HasExited()) return server;
  }
  std::fprintf(stderr, "test support: %s did not start listening\n", argvForPort(0)[0].c_str());
  return nullptr;
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "velkaro-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("test support: no temporary folder");
    std::abort();
  }
  path_ = pattern;
  using std::filesystem::perms;
  // mkdtemp gives access to the owner alone; 0755 lets processes of other users read the files as
  // well.
  std::filesystem::permissions(path_, perms::owner_all | perms::group_read | perms::group_exec |
                                          perms::others_read | perms::others_exec);
}

TempDir::~TempDir() {
  // With an error code remove_all does not throw for a file it cannot remove, as an exception
  // leaving a destructor would end the program.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void TempDir::Write(const std::string& name, const std::string& bytes) const {
  std::filesystem::path file = std::filesystem::path(path_) / name;
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

std::string TempDir::Read(const std::string& name) const {
  // A file that does not exist reads as empty, so AccessLog gives no lines before nginx has made
  // its log.
  std::ifstream in(std::filesystem::path(path_) / name, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

OwnUserFolders::OwnUserFolders() {
  struct Folder {
    const char* variable;
    const char* name;
  };
  for (const Folder folder :
       {Folder{"XDG_DATA_HOME", "data"}, Folder{"XDG_CONFIG_HOME", "config"},
        Folder{"XDG_CACHE_HOME", "cache"}, Folder{"XDG_STATE_HOME", "state"}}) {
    const std::string path = dir_.Path() + "/" + folder.name;
    std::filesystem::create_directories(path);
    // The environment belongs to the whole process and is passed on to children, so this must run
    // before anything looks these folders up.
    setenv(folder.variable, path.c_str(), 1);
  }
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, int inheritedSocket,
                           const std::string& outputPath) {
  // Everything the child needs is made here: after fork, in a threaded
  // process, it may only call what is safe in a signal handler.
  std::vector<std::string> strings = argv;
  // The pointers lead into `strings`, which must stay unchanged until execvp; the null pointer
  // marks the end of the list.
  std::vector<char*> args;
  for (std::string& a : strings) args.push_back(a.data());
  args.push_back(nullptr);
  // Appending keeps the output of earlier attempts, since StartListeningServer opens the same path
  // for each. With -1 the child writes where the test program does.
  const int output = outputPath.empty() ? -1
                                        : open(outputPath.c_str(),
                                               O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (!outputPath.empty() && output < 0) std::perror("test support: the output file");
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ == 0) {
    // The kernel kills the child when the thread that forked it ends, so that thread must outlive
    // the child. A parent that died before this call sends no signal, hence the comparison of
    // parent ids that follows.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);  // the test process is gone already
    if (inheritedSocket >= 0 && dup2(inheritedSocket, kInheritedSocket) < 0) _exit(127);
    if (output >= 0 && (dup2(output, STDOUT_FILENO) < 0 || dup2(output, STDERR_FILENO) < 0))
      _exit(127);
    execvp(args[0], args.data());
    // _exit skips exit handlers and the stdio buffers copied from the parent, whose text would
    // come out twice. A program that cannot be run shows up only as exit code 127.
    _exit(127);
  }
  if (output >= 0) close(output);
  if (pid_ < 0) std::perror("test support: fork");
}

bool ChildProcess::HasExited() {
  return WaitForExit(std::chrono::milliseconds(0)).has_value();
}

std::optional<int> ChildProcess::WaitForExit(std::chrono::milliseconds limit) {
  // A child can be waited for only once, so its code is kept and returned to later calls. After a
  // failed fork the result stays empty.
  if (pid_ <= 0 || exitCode_) return exitCode_;
  int status = 0;
  rusage usage{};
  // wait4 also reports resource usage, from which the peak memory is taken; WNOHANG lets
  // Eventually apply the limit.
  const bool ended =
      Eventually([&] { return wait4(pid_, &status, WNOHANG, &usage) == pid_; }, limit);
  if (!ended) return std::nullopt;
  // A child ended by a signal gets 128 plus its number, as in a shell: SIGKILL, 9, gives 137.
  exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  peakResidentKb_ = usage.ru_maxrss;
  return exitCode_;
}

void ChildProcess::Signal(int signal) {
  // Once the child has been waited for, the system may give its pid to another process, so nothing
  // is sent then.
  if (pid_ > 0 && !exitCode_) kill(pid_, signal);
}

ChildProcess::~ChildProcess() {
  if (pid_ <= 0 || exitCode_) return;
  kill(pid_, SIGTERM);
  // This wait has no limit, so a child must end on SIGTERM.
  waitpid(pid_, nullptr, 0);
}

namespace {

std::string NginxConfig(const std::string& d, int port, bool tls, const std::string& serverConfig) {
  std::string listen = "    listen 127.0.0.1:" + std::to_string(port) + (tls ? " ssl;\n" : ";\n");
  if (tls) {
    listen +=
        "    ssl_certificate " + d + "/cert.pem;\n    ssl_certificate_key " + d + "/key.pem;\n";
  }
  std::string temp;
  for (const char* kind : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"}) {
    temp += "  " + std::string(kind) + "_temp_path " + d + "/temp/" + kind + ";\n";
  }
  // Without daemon and master process, nginx stays the one process ChildProcess started, so
  // signals and exit codes are its own. The log line starts with the connection number, which
  // shows which requests shared a connection.
  return "daemon off;\nmaster_process off;\nerror_log " + d + "/error.log;\npid " + d +
         "/nginx.pid;\nevents { worker_connections 256; }\nhttp {\n"
         "  log_format conn '$connection $request_uri';\n"
         "  access_log " +
         d + "/access.log conn;\n" + temp +
         "  types { text/html html; }\n  default_type application/octet-stream;\n"
         "  keepalive_timeout 60s;\n  keepalive_requests 10000;\n  gzip off;\n"
         "  server {\n" +
         listen + "    root " + d + "/www;\n" + serverConfig + "\n  }\n}\n";
}

// A self-signed certificate for localhost in dir/cert.pem and dir/key.pem.
void MakeSelfSignedCertificate(const std::string& d) {
  ChildProcess openssl({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                        "-subj", "/CN=localhost", "-keyout", d + "/key.pem", "-out",
                        d + "/cert.pem", "-quiet"});
  // Running out of time counts as failure too, because an empty result differs from 0.
  if (openssl.WaitForExit(std::chrono::seconds(60)) != 0)
    std::fputs("openssl could not make a certificate\n", stderr);
}

}  // namespace

NginxServer::NginxServer(const std::string& serverConfig, bool tls) : tls_(tls) {
  const std::string d = dir_.Path();
  if (tls) MakeSelfSignedCertificate(d);
  // Written for its side effect: Write makes the www folder that the config names as root.
  dir_.Write("www/.keep", "");
  std::filesystem::create_directories(d + "/temp");
  process_ = StartListeningServer(
      [&](int port) {
        dir_.Write("nginx.conf", NginxConfig(d, port, tls, serverConfig));
        return std::vector<std::string>{"nginx", "-p", d, "-c", d + "/nginx.conf"};
      },
      port_);
}

std::vector<std::string> NginxServer::AccessLog() const {
  std::vector<std::string> lines;
  std::istringstream in(dir_.Read("access.log"));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> NginxServer::LoggedUris(std::size_t count, std::chrono::milliseconds limit,
                                                 const std::function<void()>& betweenChecks) const {
  std::vector<std::string> uris;
  Eventually(
      [&] {
        // Each check reads the whole log again, so the list starts afresh. nginx logs a request
        // after answering it, so a client may be ahead of the log; when time runs out, fewer than
        // `count` come back.
        uris.clear();
        // Drops the connection number: "7 /a.html" becomes "/a.html".
        for (const std::string& line : AccessLog()) uris.push_back(line.substr(line.find(' ') + 1));
        return uris.size() >= count;
      },
      limit, betweenChecks);
  return uris;
}

TinyProxy::TinyProxy(const std::string& extraConfig) {
  const std::string d = dir_.Path();
  process_ = StartListeningServer(
      [&](int port) {
        dir_.Write("tinyproxy.conf",
                   "Port " + std::to_string(port) +
                       "\nListen 127.0.0.1\nTimeout 30\nAllow 127.0.0.1\nMaxClients 20\n"
                       "LogFile \"" +
                       d + "/tinyproxy.log\"\nLogLevel Info\n" + extraConfig);
        // -d keeps tinyproxy in the foreground, so the process started here is the one that
        // serves.
        return std::vector<std::string>{"tinyproxy", "-d", "-c", d + "/tinyproxy.conf"};
      },
      port_);
}

SocksProxy::SocksProxy(const std::string& user, const std::string& password) {
  process_ = StartListeningServer(
      [&](int port) {
        std::vector<std::string> argv = {"microsocks", "-i", "127.0.0.1", "-p",
                                         std::to_string(port)};
        // Without a user the proxy asks for no login, and the password is ignored.
        if (!user.empty()) argv.insert(argv.end(), {"-u", user, "-P", password});
        return argv;
      },
      port_, dir_.Path() + "/socks.log");
}

CaptureServer::CaptureServer(Handler handler) : handler_(std::move(handler)) {
  // The socket listens before the constructor returns, so clients may connect at once, with no
  // wait for the port.
  listener_ = ListenOnFreePort(port_);
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

// Takes over a socket that is listening already; the destructor closes it.
CaptureServer::CaptureServer(Handler handler, int listeningSocket)
    : handler_(std::move(handler)), listener_(listeningSocket), port_(PortOf(listeningSocket)) {
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

CaptureServer::~CaptureServer() {
  // The order matters: the flag goes up before shutdown wakes the accept loop, and the acceptor is
  // joined before `servers_` is walked, so no thread is added meanwhile. Shutting the clients down
  // wakes threads waiting in recv. The lock is released before the joins, because Serve needs it
  // to finish.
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
    // Listed before its thread starts, so Serve always finds the entry to erase.
    clients_.push_back(client);
    servers_.emplace_back([this, client] { Serve(client); });
  }
}

void CaptureServer::Serve(int client) {
  // ServeRequests leaves from several places; the clean-up here covers them all.
  ServeRequests(client);
  // Forgotten before it is closed, so that the destructor never shuts down
  // a descriptor number the system may already have given to someone else.
  {
    std::lock_guard lock(mutex_);
    std::erase(clients_, client);
  }
  close(client);
}

void CaptureServer::ServeRequests(int client) {
  std::string pending;
  char buffer[65536];
  for (bool open = true; open && !stopping_;) {
    std::size_t length;
    while ((length = CompleteRequestLength(pending)) == 0) {
      ssize_t n = recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      pending.append(buffer, static_cast<std::size_t>(n));
    }
    const std::string request = pending.substr(0, length);
    // What follows the first request stays in `pending`, so requests sent back to back are
    // answered in turn.
    pending.erase(0, length);
    {
      std::lock_guard lock(mutex_);
      // Recorded before the handler runs, so a request that is never answered is listed too.
      requests_.push_back(request);
    }
    // Called without the lock on the connection's own thread, so a handler must cope with calls
    // from several connections at once.
    CannedReply reply = handler_(request);
    if (reply.delayMs < 0) {  // never answer: hold the connection until the end
      // recv ends when the client closes or the destructor shuts the connection down.
      while (!stopping_ && recv(client, buffer, sizeof buffer, 0) > 0) {
      }
      break;
    }
    // The destructor waits for this sleep to finish, so a long delay also holds up the end of a
    // test.
    std::this_thread::sleep_for(std::chrono::milliseconds(reply.delayMs));
    if (reply.dripMs > 0) {
      // One byte per interval: 100 bytes at 20 ms take about 2 s. The flag is read before each
      // byte so that stopping need not wait for the rest.
      for (std::size_t i = 0; i < reply.bytes.size() && !stopping_; ++i) {
        SendAll(client, &reply.bytes[i], 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(reply.dripMs));
      }
      break;
    }
    if (reply.resetAfter != std::string::npos) {
      // A resetAfter of 10 on a 50-byte reply sends 10 bytes and then resets; one beyond the end
      // sends the whole reply first.
      SendAll(client, reply.bytes.data(), std::min(reply.resetAfter, reply.bytes.size()));
      Reset(client);
      break;
    }
    SendAll(client, reply.bytes.data(), reply.bytes.size());
    open = reply.keepOpen;
  }
}

std::vector<std::string> CaptureServer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

ChildHandler::ChildHandler(std::string name, CaptureServer::Handler handler)
    : name_(std::move(name)) {
  // emplace keeps the first handler when a name is used twice, so names must differ within a
  // program.
  ChildHandlers().emplace(name_, std::move(handler));
}

void ServeChildHandlerIfAsked(int argc, char** argv) {
  // Must run early in main, before the test framework sees the arguments; in an ordinary run it
  // returns at once.
  if (argc != 3 || std::string(argv[1]) != kServeFlag) return;
  auto handler = ChildHandlers().find(argv[2]);
  if (handler == ChildHandlers().end()) _exit(127);
  CaptureServer server(handler->second, kInheritedSocket);
  // The server's threads do the work; this one sleeps until a signal ends the process.
  for (;;) pause();
}

ForkedCaptureServer::ForkedCaptureServer(const ChildHandler& handler) {
  const int listener = ListenOnFreePort(port_);
  process_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{ThisProgram(), kServeFlag, handler.Name()}, listener);
  // Were this copy kept, the port would go on taking connections after the child had ended.
  close(listener);  // the child has its own copy; it queues connections already
}

std::string HttpResponse(const std::string& body, const std::string& extraHeaders,
                         const std::string& status) {
  // Each extra header must bring its own line break, as in "X-A: 1\r\n", because the blank line
  // that ends the head follows directly.
  return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
         extraHeaders + "\r\n" + body;
}

}  // namespace velkaro::testing
