/*
 * Identifies a file by path, device and inode, to decide how much of its present content the
 * output keeps and to build the mark for a later run.
 */
#include "cli/append_mark.h"

#include <sys/stat.h>

#include <QFileInfo>

namespace velkaro {
namespace {

// `file` as the mark names it: its absolute path, device and inode (length
// 0); nothing when it cannot be looked at.
std::optional<AppendMark> FileAsItIs(const QString& file) {
  struct stat status{};
  if (::stat(QFile::encodeName(file).constData(), &status) != 0) return std::nullopt;
  return AppendMark{QFileInfo(file).absoluteFilePath(), static_cast<std::uint64_t>(status.st_dev),
                    static_cast<std::uint64_t>(status.st_ino), status.st_size};
}

}  // namespace

void CutBackToAppendMark(const CrawlSession& session, const QString& file, NameOutput& output) {
  const std::optional<AppendMark>& mark = session.claimed.crawl.appendMark;
  if (!session.claimed.continued || !mark) return;
  // With a mark at 500 bytes, the same file at 800 keeps its first 500; at 300 it is left alone.
  const std::optional<AppendMark> now = FileAsItIs(file);
  if (!now || now->path != mark->path || now->device != mark->device ||
      now->inode != mark->inode || now->base < mark->base)
    return;
  output.KeepOfPresent(mark->base);
}

std::optional<AppendMark> AppendMarkAfter(const QString& file, const NameOutput& output) {
  if (output.PresentBytesKept() < 0) return std::nullopt;
  std::optional<AppendMark> mark = FileAsItIs(file);
  // The file's length now includes the new names, so the length kept before them replaces it.
  if (mark) mark->base = output.PresentBytesKept();
  return mark;
}

}  // namespace velkaro
