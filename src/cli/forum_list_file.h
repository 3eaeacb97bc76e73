// The list of forums --forums reads, and the files --output-dir writes for
// them. The list is UTF-8 text, one forum name per line; blank lines and
// lines starting with # are skipped, spaces around a name are not part of
// it, and a name listed twice is crawled once.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "cli/output_format.h"

namespace velkaro {

// The forum names of the list in `path`, in order; nothing, with one
// sentence naming the line, when the file cannot be read, a line is not
// UTF-8 (a list saved in GBK), holds a control character or a character
// GBK cannot hold, or the list names no forum.
[[nodiscard]] std::optional<QStringList> ReadForumList(const QString& path, QString& error);

// The name of `forum`'s file in the output folder, in `format`
// ("abc.txt", "abc.csv", "abc.json"): never a path out of the folder nor a
// hidden file, and different for different forums ("/" is written %2F,
// "%" %25 and a leading "." %2E).
[[nodiscard]] QString ForumFileName(const QString& forum, OutputFormat format);

}  // namespace velkaro
