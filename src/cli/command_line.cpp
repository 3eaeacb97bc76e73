#include "cli/command_line.h"

#include <QCoreApplication>
#include <clocale>
#include <cstdio>
#include <cstdlib>

#include "cli/command_line_options.h"
#include "cli/forum_crawl.h"
#include "cli/forum_list_run.h"
#include "cli/hidden_credentials.h"
#include "cli/standard_streams.h"
#include "cli/stop_signals.h"
#include "cli/subcommands.h"
#include "platform/worker.h"

namespace velkaro {
namespace {

int Reject(const ParsedCommandLine& parsed, const QString& sentence) {
  std::fprintf(stderr, "velkaro: %s\n\n%s", qPrintable(sentence), qPrintable(parsed.helpText));
  return kExitBadArguments;
}

int Run(const ParsedCommandLine& parsed, const CommandLineSettings& settings) {
  int code = kExitAllPagesFetched;
  if (parsed.options.forumsFile) {
    code = RunForumList(parsed.options, settings);
  } else {
    const StopSignals stop;
    code = CrawlForum(parsed.options, settings, stop).exitCode;
  }
  // A request abandoned on a stop ends within about a second; if one does
  // not, leave without the destructors it could still be using.
  if (!WaitForLiveWorkers(kShutdownWaitMs)) {
    std::fflush(nullptr);
    std::_Exit(code);
  }
  return code;
}

}  // namespace

int RunCommandLine(int argc, char** argv, const CommandLineSettings& settings) {
  TakeClosedStandardStreams();   // before anything opens a file
  std::setlocale(LC_CTYPE, "");  // the arguments come in the locale's encoding
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("velkaro"));
  QCoreApplication::setApplicationVersion(QStringLiteral(VELKARO_VERSION));
  const QStringList arguments = ArgumentsFromLocale(argc, argv);
  HideCredentials(argc, argv);  // read above; no longer in the process list
  if (IsSubcommand(arguments)) return RunSubcommand(arguments);
  const ParsedCommandLine parsed = ParseCommandLine(arguments);
  switch (parsed.action) {
    case CommandLineAction::kShowHelp:
      std::fputs(qPrintable(parsed.helpText), stdout);
      return kExitAllPagesFetched;
    case CommandLineAction::kShowVersion:
      std::printf("velkaro %s\n", VELKARO_VERSION);
      return kExitAllPagesFetched;
    case CommandLineAction::kReject:
      return Reject(parsed, parsed.error);
    case CommandLineAction::kRun:
      break;
  }
  return Run(parsed, settings);
}

}  // namespace velkaro
