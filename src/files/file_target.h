// What a file name leads to, for a writer that must not replace what is
// not a regular file: symbolic links are followed to the name they end at,
// and the node there (if any) says whether the name may be replaced by a
// rename or must be opened and written where it is.
#pragma once

#include <QByteArray>
#include <QString>

namespace velkaro {

enum class FileTargetKind {
  kFailed,   // the name cannot be followed; see `error`
  kReplace,  // a regular file, or nothing yet: replace `path` whole
  kInPlace,  // a FIFO, a device, or what a link in /proc leads to: open `path`
  kSocket,   // a Unix socket: connect to `path`
};

struct FileTarget {
  FileTargetKind kind = FileTargetKind::kFailed;
  QByteArray path;  // where to write: the end of the links for kReplace
  QString error;    // kFailed: the reason ("Is a directory")
};

// Follows `path` (in the file system's encoding) through its symbolic
// links. A link inside /proc (a descriptor link such as /dev/stdout's) is
// not a path to replace: its name is written in place, whatever it leads to.
[[nodiscard]] FileTarget FindFileTarget(const QByteArray& path);

}  // namespace velkaro
