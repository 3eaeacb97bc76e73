// The program's own start-up and event loop, pointed at a given forum host
// and driven from inside as a person would: 提取 (a five-page run that the
// forum blocks at page 3), a right-click on the output box, G in the menu
// that opens (从第 p 页继续), then the window closed by Esc or by its close
// button, while the continued run goes on or once it has ended.
//   continue_probe HOST esc|button during|after
// Exit code: the program's own, or one of ProbeFailure when a step could
// not be taken (said on standard error).
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gui/program.h"
#include "gui/widgets/output_text_box.h"

namespace {

using velkaro::MainWindow;

// Exit codes of a probe that could not take a step (64: bad arguments).
enum ProbeFailure {
  kBadArguments = 64,
  kNoContinueItem = 65,
  kNoMenu = 66,
  kNotDuringTheRun = 67,
  kNeverClosed = 68,
};

constexpr int kPollMs = 20;
constexpr int kCloseAfterMs = 200;  // into the continued run, whose page 4 takes 400 ms

[[noreturn]] void Fail(ProbeFailure code, const char* why) {
  std::fprintf(stderr, "probe: %s\n", why);
  std::fflush(stderr);
  std::_Exit(code);
}

// The output box's menu item whose text starts with `prefix`, or null.
QAction* MenuItem(MainWindow& window, const QString& prefix) {
  for (QAction* action :
       window.findChild<velkaro::OutputTextBox*>(QStringLiteral("编辑框2"))->actions())
    if (action->text().startsWith(prefix)) return action;
  return nullptr;
}

bool Running(MainWindow& window) {
  return MenuItem(window, QStringLiteral("停止提取"))->isEnabled();
}

class Driver {
 public:
  Driver(MainWindow& window, bool byEsc, bool duringTheRun)
      : window_(window), byEsc_(byEsc), duringTheRun_(duringTheRun) {}

  bool Closed() const { return closed_; }

  // Step 1: 提取, whose run goes on inside the click until page 3 blocks it.
  void Extract() {
    QTest::mouseClick(window_.findChild<QPushButton*>(QStringLiteral("按钮1")), Qt::LeftButton);
    QAction* item = MenuItem(window_, QStringLiteral("从第 3 页继续"));
    if (item == nullptr || !item->isEnabled()) Fail(kNoContinueItem, "no 从第 3 页继续 after 提取");
    QTimer::singleShot(0, &window_, [this] { OpenMenu(); });
  }

 private:
  // Step 2: a right-click on the output box; the menu pops up.
  void OpenMenu() {
    auto* box = window_.findChild<velkaro::OutputTextBox*>(QStringLiteral("编辑框2"));
    const QPoint at(30, 10);
    QContextMenuEvent click(QContextMenuEvent::Mouse, at, box->viewport()->mapToGlobal(at));
    QApplication::sendEvent(box->viewport(), &click);
    QTimer::singleShot(kPollMs, &window_, [this] { PressG(); });
  }

  // Step 3: G in the open menu, as a key press the loop delivers.
  void PressG() {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (menu == nullptr) Fail(kNoMenu, "no menu opened");
    if (duringTheRun_) {
      QTimer::singleShot(kCloseAfterMs, &window_, [this] {
        if (!Running(window_)) Fail(kNotDuringTheRun, "the continued run was not going");
        Close();
      });
    } else {
      QTimer::singleShot(kPollMs, &window_, [this] { CloseOnceEnded(); });
    }
    QTest::keyClick(menu, Qt::Key_G);
  }

  // Step 4, after the run: waits for the continued run to have ended.
  void CloseOnceEnded() {
    const bool ended = !Running(window_) && !MenuItem(window_, QStringLiteral("从"))->isEnabled();
    if (!ended) {
      QTimer::singleShot(kPollMs, &window_, [this] { CloseOnceEnded(); });
      return;
    }
    Close();
  }

  // Step 4: Esc, or what the title bar's close button asks for.
  void Close() {
    closed_ = true;
    if (byEsc_)
      QTest::keyClick(window_.findChild<QLineEdit*>(QStringLiteral("编辑框1")), Qt::Key_Escape);
    else
      window_.windowHandle()->close();
  }

  MainWindow& window_;
  const bool byEsc_;
  const bool duringTheRun_;
  bool closed_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return kBadArguments;
  const std::string host = argv[1];
  const bool byEsc = std::strcmp(argv[2], "esc") == 0;
  const bool duringTheRun = std::strcmp(argv[3], "during") == 0;
  QApplication app(argc, argv);
  std::unique_ptr<Driver> driver;
  const int status = velkaro::RunProgram(
      velkaro::WindowSettings{"credit", "http://example.org", {}},
      [&](MainWindow&) {
        velkaro::RunSettings settings{host, [](int& count) { count = 5; }, std::nullopt};
        settings.retries = 0;
        return settings;
      },
      [&](MainWindow& window) {
        driver = std::make_unique<Driver>(window, byEsc, duringTheRun);
        QTimer::singleShot(0, &window, [&driver] { driver->Extract(); });
      });
  if (!driver || !driver->Closed())
    Fail(kNeverClosed, "the program ended before the window was closed");
  return status;
}
