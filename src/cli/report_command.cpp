#include "cli/report_command.h"

#include <QCommandLineParser>
#include <cstdio>
#include <memory>

#include "cli/command_line.h"
#include "cli/name_output.h"
#include "history/forum_history.h"
#include "history/report_page.h"
#include "store/crawl_store.h"

namespace velkaro {
namespace {

const QString kDatabase = QStringLiteral("db");
const QString kForum = QStringLiteral("forum");
const QString kOutput = QStringLiteral("output");
const QString kHelp = QStringLiteral("help");

int Fail(const QString& sentence) {
  std::fprintf(stderr, "velkaro: %s\n", qPrintable(sentence));
  return kExitBadArguments;
}

// The arguments' problem in one sentence; empty when they are usable.
QString ArgumentProblem(QCommandLineParser& parser, const QStringList& arguments) {
  QStringList rest = arguments;
  rest.removeAt(1);  // the subcommand's name
  if (!parser.parse(rest)) return parser.errorText();
  if (!parser.positionalArguments().isEmpty())
    return QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().first());
  if (parser.isSet(kHelp)) return {};
  if (!parser.isSet(kDatabase)) return QStringLiteral("The database is missing: give --db DB.");
  if (!parser.isSet(kForum)) return QStringLiteral("The forum name is missing: give --forum NAME.");
  return {};
}

// Writes `page` to `file`, or standard output; the exit code.
int WritePage(const std::optional<QString>& file, const std::string& page) {
  NameOutput output(FileEncoding::kUtf8);
  QString error;
  if (!output.Open(file, false, error)) return Fail(error);
  output.WriteBytes(QByteArray::fromStdString(page));
  if (!output.Finish(error)) {
    std::fprintf(stderr, "velkaro: %s\n", qPrintable(error));
    return kExitSomePageFailed;
  }
  return kExitAllPagesFetched;
}

}  // namespace

int RunReport(const QStringList& arguments) {
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral(
      "Writes a forum's crawl history as one HTML page that opens anywhere, with nothing beside "
      "it.\n  velkaro report --db DB --forum NAME [--output FILE]"));
  parser.addOption({kDatabase, QStringLiteral("The database the crawls are recorded in."),
                    QStringLiteral("DB")});
  parser.addOption({kForum, QStringLiteral("The forum."), QStringLiteral("NAME")});
  parser.addOption({kOutput, QStringLiteral("Write to FILE instead of standard output."),
                    QStringLiteral("FILE")});
  parser.addHelpOption();
  if (const QString problem = ArgumentProblem(parser, arguments); !problem.isEmpty())
    return Fail(problem);
  if (parser.isSet(kHelp)) return std::fputs(qPrintable(parser.helpText()), stdout), 0;
  QString error;
  const std::optional<StoreLocation> location = StoreLocationOf(parser.value(kDatabase), error);
  if (!location) return Fail(error);
  const std::unique_ptr<CrawlStore> store = CrawlStore::Open(*location, StoreUse::kRead, error);
  if (!store) return Fail(error);
  const std::optional<ForumHistory> history = ReadForumHistory(*store, parser.value(kForum), error);
  if (!history) return Fail(error);
  const std::optional<QString> file =
      parser.isSet(kOutput) ? std::optional<QString>(parser.value(kOutput)) : std::nullopt;
  return WritePage(file, ReportPage(*history));
}

}  // namespace velkaro
