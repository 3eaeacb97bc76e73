// Debian's chromium, headless, for what a browser shows of a page: the DOM
// after the page's scripts ran (--dump-dom) or a picture of it. Each run
// has its own profile in the caller's folder and no way out to the
// network: every host name resolves to nothing.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace velkaro::testing {

inline constexpr char kChromium[] = "/usr/bin/chromium";
inline constexpr int kChromiumLimitMs = 120000;

// The options every headless run takes, with its profile in `profileDir`.
QStringList ChromiumOptions(const QString& profileDir);

// The DOM of the page at `file` (with `fragment` after '#', when given) once
// it has loaded; nothing when the browser did not run or end in time.
[[nodiscard]] std::optional<QByteArray> DumpDom(const QString& file, const QString& fragment,
                                                const QString& profileDir);

// Writes a `width` x `height` picture of the page at `file` to `png`;
// false when the browser did not make it.
[[nodiscard]] bool Screenshot(const QString& file, const QString& png, int width, int height,
                              const QString& profileDir);

}  // namespace velkaro::testing
