// A copy of the program's start-up pointed at a given forum host, that
// starts a three-page run and closes its window 400 ms later: the program
// must then end with exit code 0, whatever request is still in flight.
#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include "gui/program.h"

int main(int argc, char** argv) {
  if (argc < 2) return 64;
  const std::string host = argv[1];
  QApplication app(argc, argv);
  return velkaro::RunProgram(
      velkaro::WindowSettings{"credit", "http://example.org", {}},
      [&](velkaro::MainWindow&) {
        return velkaro::RunSettings{host, [](int& count) { count = 3; }, std::nullopt};
      },
      [](velkaro::MainWindow& window) {
        QTimer::singleShot(0, &window, [&window] {
          window.findChild<QPushButton*>(QStringLiteral("按钮1"))->click();
        });
        QTimer::singleShot(400, &window, [&window] { window.close(); });
      });
}
