/*
 * Follows a name link by link with lstat until it reaches a node that is not a link, a name
 * nothing has, or a link in /proc, and classifies what it found. Failures travel as errno values
 * until Failed turns them into the system's words.
 */
#include "files/file_target.h"

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <climits>

#include <cerrno>
#include <cstring>
#include <string>

namespace velkaro {
namespace {

// As many links as the kernel follows in one path.
constexpr int kMostLinks = 40;

FileTarget Failed(int error) {
  return {FileTargetKind::kFailed, {}, QString::fromLocal8Bit(std::strerror(error))};
}

// "a" gives ".", "/a" gives "/" and "/tmp/a" gives "/tmp". The root is its own case because
// cutting at slash 0 would leave an empty name.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Whether the link `path` lies in /proc, where links name open descriptors
// ("pipe:[123]", "/tmp/a (deleted)") rather than paths.
bool IsProcLink(const std::string& path) {
  // When statfs fails the link counts as an ordinary one.
  struct statfs folder;
  return statfs(FolderOf(path).c_str(), &folder) == 0 && folder.f_type == PROC_SUPER_MAGIC;
}

// The link's target, relative ones taken from the link's folder; empty,
// with errno set, on failure.
std::string ReadLink(const std::string& path) {
  std::string target(PATH_MAX, '\0');
  const ssize_t n = readlink(path.c_str(), target.data(), target.size());
  if (n < 0) return {};
  // readlink cuts a long target short without an error, so a full buffer is taken as too long.
  if (n == 0 || static_cast<std::size_t>(n) >= target.size()) {
    errno = ENAMETOOLONG;
    return {};
  }
  target.resize(static_cast<std::size_t>(n));
  // "b" read from "/tmp/a" becomes "/tmp/b".
  return target.front() == '/' ? target : FolderOf(path) + "/" + target;
}

FileTarget ForNode(const QByteArray& path, const struct stat& node) {
  if (S_ISDIR(node.st_mode)) return Failed(EISDIR);
  if (S_ISSOCK(node.st_mode)) return {FileTargetKind::kSocket, path, {}};
  if (S_ISREG(node.st_mode)) return {FileTargetKind::kReplace, path, {}};
  return {FileTargetKind::kInPlace, path, {}};
}

}  // namespace

FileTarget FindFileTarget(const QByteArray& path) {
  if (path.isEmpty()) return Failed(ENOENT);
  std::string current = path.toStdString();
  // Up to 40 links are followed; the extra pass looks at the node the last one leads to.
  for (int links = 0; links <= kMostLinks; ++links) {
    struct stat node;
    if (lstat(current.c_str(), &node) != 0) {
      // A dangling link ends here too: the path returned is its missing target, so the link itself
      // stays.
      if (errno == ENOENT)
        return {FileTargetKind::kReplace, QByteArray::fromStdString(current), {}};
      return Failed(errno);
    }
    if (!S_ISLNK(node.st_mode)) return ForNode(QByteArray::fromStdString(current), node);
    // Tested before ReadLink, since text such as "pipe:[123]" would be taken for a relative path.
    if (IsProcLink(current)) {
      struct stat end;
      // Unlike lstat, stat goes through to the open file, here only to refuse a directory.
      if (stat(current.c_str(), &end) != 0) return Failed(errno);
      if (S_ISDIR(end.st_mode)) return Failed(EISDIR);
      return {FileTargetKind::kInPlace, QByteArray::fromStdString(current), {}};
    }
    const std::string target = ReadLink(current);
    if (target.empty()) return Failed(errno);
    current = target;
  }
  return Failed(ELOOP);
}

}  // namespace velkaro
