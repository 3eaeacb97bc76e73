/*
 * Starts the browser as a child process, waits for it to end and hands back what it produced.
 * DumpDom and Screenshot each add their own switches and the address of the page to the shared
 * options and go through RunChromium. The calls block, and a failure shows only as an empty
 * optional or false, without a reason.
 */
#include "headless_chromium.h"

#include <unistd.h>

#include <QFileInfo>
#include <QProcess>
#include <QUrl>

namespace velkaro::testing {
namespace {

struct Finished {
  // True only after a normal exit with code 0; a browser that crashed, timed out or never started
  // leaves it false.
  bool ran = false;
  QByteArray out;
};

Finished RunChromium(const QStringList& arguments) {
  QProcess process;
  // Keeps what the browser logs to standard error out of the DOM read from standard output.
  process.setProcessChannelMode(QProcess::SeparateChannels);
  process.start(QString::fromLatin1(kChromium), arguments);
  Finished finished;
  if (!process.waitForStarted()) return finished;
  if (!process.waitForFinished(kChromiumLimitMs)) {
    process.kill();  // this process's own child, by its id
    // Waits for the killed child to end, so that the QProcess is not destroyed while it still
    // runs.
    process.waitForFinished();
    return finished;
  }
  finished.ran = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
  finished.out = process.readAllStandardOutput();
  return finished;
}

QString PageAddress(const QString& file, const QString& fragment) {
  QUrl url = QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath());
  // DecodedMode takes a percent sign literally, so the fragment "50%" ends up as "50%25" in the
  // address.
  if (!fragment.isEmpty()) url.setFragment(fragment, QUrl::DecodedMode);
  return url.toString(QUrl::FullyEncoded);
}

}  // namespace

QStringList ChromiumOptions(const QString& profileDir) {
  QStringList options = {QStringLiteral("--headless"),
                         QStringLiteral("--disable-gpu"),
                         QStringLiteral("--user-data-dir=") + profileDir,
                         QStringLiteral("--no-first-run"),
                         QStringLiteral("--disable-background-networking"),
                         QStringLiteral("--disable-component-update"),
                         QStringLiteral("--disable-sync"),
                         QStringLiteral("--disable-extensions"),
                         QStringLiteral("--no-pings"),
                         QStringLiteral("--host-resolver-rules=MAP * ~NOTFOUND"),
                         QStringLiteral("--proxy-server=127.0.0.1:9")};
  // The browser refuses to run as root inside its sandbox.
  if (geteuid() == 0) options << QStringLiteral("--no-sandbox");
  return options;
}

std::optional<QByteArray> DumpDom(const QString& file, const QString& fragment,
                                  const QString& profileDir) {
  const Finished finished = RunChromium(ChromiumOptions(profileDir) << QStringLiteral("--dump-dom")
                                                                    << PageAddress(file, fragment));
  if (!finished.ran) return std::nullopt;
  return finished.out;
}

bool Screenshot(const QString& file, const QString& png, int width, int height,
                const QString& profileDir) {
  const Finished finished =
      RunChromium(ChromiumOptions(profileDir)
                  << QStringLiteral("--hide-scrollbars") << QStringLiteral("--screenshot=") + png
                  << QStringLiteral("--window-size=%1,%2").arg(width).arg(height)
                  << PageAddress(file, {}));
  // QFileInfo gives size 0 for a file that doesn't exist, so this covers both a missing and an
  // empty picture.
  return finished.ran && QFileInfo(png).size() > 0;
}

}  // namespace velkaro::testing
