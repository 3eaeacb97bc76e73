// Writes a generated crawl history into a SQLite store, for the report's
// benchmark and screenshot:
//   make_history DB FORUM CRAWLS MEMBERS
#include <QCoreApplication>
#include <cstdio>

#include "history_fixture.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList arguments = app.arguments();
  if (arguments.size() != 5) {
    std::fprintf(stderr, "usage: make_history DB FORUM CRAWLS MEMBERS\n");
    return 2;
  }
  velkaro::testing::HistoryShape shape;
  shape.crawls = arguments[3].toInt();
  shape.members = arguments[4].toInt();
  QString error;
  if (!velkaro::testing::GenerateHistory(arguments[1], arguments[2], shape, error)) {
    std::fprintf(stderr, "make_history: %s\n", qPrintable(error));
    return 1;
  }
  return 0;
}
