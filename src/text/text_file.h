// Saving the output box's text to a file: in UTF-8 or GBK, line breaks as
// "\r\n", written to a temporary file beside the target and renamed into
// place, so a failure or a crash never leaves half a file under the name.
#pragma once

#include <QDateTime>
#include <QString>

namespace velkaro {

// How a text file is written: both front ends offer these two.
enum class FileEncoding { kUtf8, kGbk };

// Writes `text` to `path`; an empty text on success, else the reason (the
// file under `path` is then as it was). A character GBK lacks is written as
// "?" in GBK.
[[nodiscard]] QString SaveTextFile(const QString& path, const QString& text, FileEncoding encoding);

// "<forum name>-<yyyyMMdd-HHmm>.txt"; characters a file name cannot hold
// ("/" and the zero character) become "_".
[[nodiscard]] QString DefaultSaveName(const QString& forumName, const QDateTime& when);

}  // namespace velkaro
