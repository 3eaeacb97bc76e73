#include "store/open_sqlite_files.h"

#include <sys/stat.h>

#include <QFile>
#include <map>
#include <mutex>

namespace velkaro {
namespace {

std::mutex openFilesMutex;
std::map<FileIdentity, int> openFiles;  // connections per file

std::optional<FileIdentity> IdentityOf(const QString& path) {
  struct stat info {};
  if (stat(QFile::encodeName(path).constData(), &info) != 0) return std::nullopt;
  return FileIdentity{info.st_dev, info.st_ino};
}

}  // namespace

OpenSqliteFile::OpenSqliteFile(const QString& path) : identity_(IdentityOf(path)) {
  if (!identity_) return;
  const std::lock_guard lock(openFilesMutex);
  ++openFiles[*identity_];
}

OpenSqliteFile::~OpenSqliteFile() {
  if (!identity_) return;
  const std::lock_guard lock(openFilesMutex);
  if (const auto file = openFiles.find(*identity_); file != openFiles.end() && --file->second == 0)
    openFiles.erase(file);
}

bool IsOpenInThisProcess(const QString& path) {
  const std::optional<FileIdentity> identity = IdentityOf(path);
  if (!identity) return false;
  const std::lock_guard lock(openFilesMutex);
  return openFiles.count(*identity) > 0;
}

}  // namespace velkaro
