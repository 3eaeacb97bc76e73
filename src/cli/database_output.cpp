#include "cli/database_output.h"

#include <sys/stat.h>

#include <QStringList>
#include <filesystem>
#include <system_error>

#include "cli/name_output.h"
#include "store/store_location.h"

namespace velkaro {
namespace {

// The files SQLite keeps for a database at `path`.
QStringList DatabaseFiles(const QString& path) {
  return {path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm"),
          path + QStringLiteral("-journal")};
}

// The most symbolic links followed in a row, as the kernel does.
constexpr int kMostLinks = 40;

// `path` with its links and dots resolved as far as it exists; a link to a
// name nothing has yet resolves to that name.
std::filesystem::path Resolved(const QString& path) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::path resolved = fs::absolute(fs::path(path.toStdString()), error);
  for (int link = 0; link < kMostLinks && fs::is_symlink(fs::symlink_status(resolved, error));
       ++link) {
    const fs::path target = fs::read_symlink(resolved, error);
    if (error) break;
    resolved = target.is_absolute() ? target : resolved.parent_path() / target;
  }
  const fs::path canonical = fs::weakly_canonical(resolved, error);
  return error ? resolved.lexically_normal() : canonical;
}

// Whether `a` and `b` name one file: the same inode once both exist (a
// symbolic or hard link), else the same resolved path.
bool SameFile(const QString& a, const QString& b) {
  struct stat first {};
  struct stat second {};
  const bool bothExist = ::stat(a.toLocal8Bit().constData(), &first) == 0 &&
                         ::stat(b.toLocal8Bit().constData(), &second) == 0;
  if (bothExist) return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
  return Resolved(a) == Resolved(b);
}

}  // namespace

QString OutputOverDatabase(const std::optional<QString>& output, const QString& database) {
  if (!output || output->isEmpty() ||
      *output == QString::fromUtf16(NameOutput::kStandardOutputName))
    return {};
  QString ignored;
  const std::optional<StoreLocation> location = StoreLocationOf(database, ignored);
  if (!location || location->engine != StoreEngine::kSqlite) return {};
  for (const QString& file : DatabaseFiles(location->path))
    if (SameFile(*output, file))
      return QStringLiteral(
                 "The output '%1' is the database %2 or one of its files: give "
                 "another --output.")
          .arg(*output, location->path);
  return {};
}

}  // namespace velkaro
