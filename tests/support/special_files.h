// Nodes that are not regular files, made by a test in its own temporary
// folder: FIFOs and Unix sockets with a reader that collects what arrives,
// and character devices (mknod, root only) with the numbers of the
// machine's /dev/null and /dev/full. Nothing here touches the machine's
// own devices.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace velkaro::testing {

struct DeviceNumbers {
  unsigned major, minor;
};
inline constexpr DeviceNumbers kNullDevice{1, 3};  // writes vanish
inline constexpr DeviceNumbers kFullDevice{1, 7};  // writes fail: no space left

// Makes a character device node at `path`; false when not allowed (not root).
inline bool MakeCharacterDevice(const std::string& path, DeviceNumbers numbers) {
  return mknod(path.c_str(), S_IFCHR | 0666, makedev(numbers.major, numbers.minor)) == 0;
}

// What `path` is now, without following a link: "fifo", "char 1/7",
// "link", "socket", "file", "folder" or "missing".
inline std::string NodeKind(const std::string& path) {
  struct stat node;
  if (lstat(path.c_str(), &node) != 0) return "missing";
  if (S_ISFIFO(node.st_mode)) return "fifo";
  if (S_ISCHR(node.st_mode))
    return "char " + std::to_string(major(node.st_rdev)) + "/" +
           std::to_string(minor(node.st_rdev));
  if (S_ISLNK(node.st_mode)) return "link";
  if (S_ISSOCK(node.st_mode)) return "socket";
  if (S_ISDIR(node.st_mode)) return "folder";
  return S_ISREG(node.st_mode) ? "file" : "other";
}

// Reads everything written to a descriptor until the writer closes it.
inline std::string ReadToEnd(int fd) {
  std::string bytes;
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
    bytes.append(buffer, static_cast<std::size_t>(n));
  return bytes;
}

// A FIFO at `path` and a thread that reads it until a writer came and
// closed it, or 20 s passed.
class FifoReader {
 public:
  explicit FifoReader(std::string path) : path_(std::move(path)) {
    made_ = mkfifo(path_.c_str(), 0644) == 0;
    // Opened without waiting for a writer; poll() reports nothing until one comes.
    const int fd = made_ ? open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
    if (fd >= 0) reader_ = std::thread([this, fd] {
        ReadUntilTheWriterLeaves(fd);
        close(fd);
      });
  }
  ~FifoReader() {
    if (reader_.joinable()) reader_.join();
  }
  FifoReader(const FifoReader&) = delete;
  FifoReader& operator=(const FifoReader&) = delete;

  bool Made() const { return made_; }
  // Everything read, once the writer has closed the FIFO.
  const std::string& Bytes() {
    if (reader_.joinable()) reader_.join();
    return bytes_;
  }

 private:
  static constexpr auto kWaitLimit = std::chrono::seconds(20);

  void ReadUntilTheWriterLeaves(int fd) {
    const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
    char buffer[4096];
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd waiting{fd, POLLIN, 0};
      if (poll(&waiting, 1, 100) <= 0) continue;
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n == 0) return;  // the writer closed its end
      if (n > 0) bytes_.append(buffer, static_cast<std::size_t>(n));
    }
  }

  std::string path_;
  bool made_ = false;
  std::thread reader_;
  std::string bytes_;
};

// A Unix stream socket listening at `path` and a thread that takes one
// connection and reads it until it is closed (or 10 s pass without one).
class SocketReader {
 public:
  explicit SocketReader(const std::string& path) {
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    listening_ = listener_ >= 0 &&
                 bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                 listen(listener_, 1) == 0;
    if (listening_)
      reader_ = std::thread([this] {
        pollfd waiting{listener_, POLLIN, 0};
        if (poll(&waiting, 1, kWaitMs) != 1) return;
        const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        bytes_ = ReadToEnd(fd);
        close(fd);
      });
  }
  ~SocketReader() {
    if (reader_.joinable()) reader_.join();
    if (listener_ >= 0) close(listener_);
  }
  SocketReader(const SocketReader&) = delete;
  SocketReader& operator=(const SocketReader&) = delete;

  bool Listening() const { return listening_; }
  const std::string& Bytes() {
    if (reader_.joinable()) reader_.join();
    return bytes_;
  }

 private:
  static constexpr int kWaitMs = 10000;
  int listener_ = -1;
  bool listening_ = false;
  std::thread reader_;
  std::string bytes_;
};

}  // namespace velkaro::testing
