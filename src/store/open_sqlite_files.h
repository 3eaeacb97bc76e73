// The SQLite files this process has open, known by device and inode.
// POSIX record locks belong to the process, not to a descriptor: closing
// any descriptor of a file drops every lock the process holds on it,
// SQLite's own among them, and another process may then write under a
// connection that thinks it holds the file. So a file open here already is
// never opened again outside SQLite (its header was read when it was first
// opened).
#pragma once

#include <sys/types.h>

#include <QString>
#include <optional>

namespace velkaro {

// A file as the kernel knows it, whatever path names it.
struct FileIdentity {
  dev_t device;
  ino_t inode;
  bool operator<(const FileIdentity& other) const {
    return device != other.device ? device < other.device : inode < other.inode;
  }
};

// Holds one connection's place in the list while it lives.
class OpenSqliteFile {
 public:
  // Counts the file at `path` as open; nothing when it does not exist.
  explicit OpenSqliteFile(const QString& path);
  ~OpenSqliteFile();
  OpenSqliteFile(const OpenSqliteFile&) = delete;
  OpenSqliteFile& operator=(const OpenSqliteFile&) = delete;

 private:
  std::optional<FileIdentity> identity_;
};

// Whether a connection of this process has the file at `path` open.
[[nodiscard]] bool IsOpenInThisProcess(const QString& path);

}  // namespace velkaro
