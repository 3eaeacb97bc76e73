// An output that would write over the crawl store: --output naming the
// SQLite database the command records into or reads (or its -wal, -shm or
// -journal file), by its path, a symbolic link or a hard link. Such a
// command is refused before anything is asked or written.
#pragma once

#include <QString>
#include <optional>

namespace velkaro {

// The sentence refusing `output` when it is `database` (a --db value) or
// one of its files: the same device and inode where both exist, else the
// same resolved path; empty when they differ, when there is no output file
// or when the database is a PostgreSQL address or names no database.
[[nodiscard]] QString OutputOverDatabase(const std::optional<QString>& output,
                                         const QString& database);

}  // namespace velkaro
