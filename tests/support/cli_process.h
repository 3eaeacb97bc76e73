// The command line run as a child process to its end: its exit code and
// everything it wrote to standard output and standard error.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <functional>

namespace velkaro::testing {

struct CliResult {
  int exitCode = -1;  // -1 when the process did not end normally
  QByteArray out, err;
};

inline constexpr int kCliProcessLimitMs = 30000;

// Runs `program` with `arguments` in a UTF-8 locale. `whileRunning` may act
// on the started process; `adjustEnvironment` may change its environment;
// `inChild` runs in the child just before the program starts (see
// QProcess::setChildProcessModifier).
inline CliResult RunCliProcess(
    const QString& program, const QStringList& arguments,
    const std::function<void(QProcess&)>& whileRunning = {},
    const std::function<void(QProcessEnvironment&)>& adjustEnvironment = {},
    const std::function<void()>& inChild = {}) {
  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("LC_ALL", "C.UTF-8");
  if (adjustEnvironment) adjustEnvironment(environment);
  process.setProcessEnvironment(environment);
  if (inChild) process.setChildProcessModifier(inChild);
  process.start(program, arguments);
  EXPECT_TRUE(process.waitForStarted());
  if (whileRunning) whileRunning(process);
  // `whileRunning` may have waited for the end already.
  EXPECT_TRUE(process.state() == QProcess::NotRunning ||
              process.waitForFinished(kCliProcessLimitMs))
      << "the command line did not end";
  CliResult result;
  result.out = process.readAllStandardOutput();
  result.err = process.readAllStandardError();
  result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  return result;
}

}  // namespace velkaro::testing
