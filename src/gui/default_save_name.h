// The file name the save dialog offers for the box's text.
#pragma once

#include <QDateTime>
#include <QString>

namespace velkaro {

// "<forum name>-<yyyyMMdd-HHmm>.txt"; characters a file name cannot hold
// ("/" and the zero character) become "_".
[[nodiscard]] QString DefaultSaveName(const QString& forumName, const QDateTime& when);

}  // namespace velkaro
