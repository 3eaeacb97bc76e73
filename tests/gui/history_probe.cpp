// The program's start-up pointed at a given forum host, that types a forum
// name and starts a run of a given number of pages: a test kills it in the
// middle of the run and looks at what its crawl history kept.
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <string>

#include "gui/program.h"

int main(int argc, char** argv) {
  if (argc < 4) return 64;
  const std::string host = argv[1];
  const QString forum = QString::fromUtf8(argv[2]);
  const int pages = std::stoi(argv[3]);
  QApplication app(argc, argv);
  return velkaro::RunProgram(
      velkaro::WindowSettings{"credit", "http://example.org",
                              [](const QString&) {
                                return true;
                              }},
      [&](velkaro::MainWindow&) {
        return velkaro::RunSettings{host, [pages](int& count) { count = pages; }, std::nullopt};
      },
      [&forum](velkaro::MainWindow& window) {
        QTimer::singleShot(0, &window, [&window, forum] {
          window.findChild<QLineEdit*>(QStringLiteral("编辑框1"))->setText(forum);
          window.findChild<QPushButton*>(QStringLiteral("按钮1"))->click();
        });
      });
}
