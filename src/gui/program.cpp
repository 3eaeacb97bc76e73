/*
 * Builds the main window, its crawl history and the run settings, and joins them through callbacks
 * before the event loop starts. Each handler copies the shared settings and adjusts the copy, so
 * what one click changes does not carry over to the next. With a history the runs go through it,
 * otherwise straight to RunExtraction. When the loop ends, the window and history are destroyed
 * first, and only then does the program wait for its workers.
 */
#include "gui/program.h"

#include <QApplication>
#include <cstdlib>

#include "gui/built_in_settings.h"
#include "gui/input_box.h"
#include "gui/qt_translations.h"
#include "platform/worker.h"

namespace velkaro {

// The page-count callback holds `window` by reference, so the settings must not be used to ask for
// a count once the window is gone.
RunSettings BuiltInRunSettings(MainWindow& window) {
  return {built_in::kForumHost,
          [&window](int& pageCount) {
            const QString prompt = QStringLiteral("请输入你要搜索的总页数");
            InputBox::Ask(prompt, prompt, QString(), pageCount, InputBox::kWholeNumberMode,
                          &window);
          },
          std::nullopt};
}

void ConnectRuns(MainWindow& window, const RunSettings& settings, WindowHistory* history) {
  window.SetExtractHandler([&window, &settings, history] {
    RunSettings run = settings;
    // A callback and not a value read at the click, so ticking the menu item during a run still
    // counts for that run.
    run.waitOutBlocksNow = [&window] {
      return window.WaitsOutBlocks();
    };
    if (history)
      history->RunNew(run);
    else
      RunExtraction(window, run);
  });
  window.SetContinueHandler([&window, &settings, history](std::int64_t firstPage, int lastPage) {
    RunSettings run = settings;
    run.waitOutBlocksNow = [&window] {
      return window.WaitsOutBlocks();
    };
    run.firstPage = firstPage;
    // Takes the place of the dialog: a run continued at page 5 of 20 gets 20 as its count and
    // nobody is asked.
    run.askPageCount = [lastPage](int& count) {
      count = lastPage;
    };
    run.pageCountFromForum = false;
    if (history)
      history->RunOn(run, firstPage, lastPage);
    else
      RunExtraction(window, run);
  });
  // Recorded crawls exist only with a history, so without one this handler stays unset.
  if (!history) return;
  window.SetRecordedContinueHandler([&window, &settings, history] {
    RunSettings run = settings;
    run.waitOutBlocksNow = [&window] {
      return window.WaitsOutBlocks();
    };
    history->RunRecordedOn(run);
  });
}

int RunProgram(const WindowSettings& windowSettings,
               const std::function<RunSettings(MainWindow&)>& runSettings,
               const std::function<void(MainWindow&)>& afterShow) {
  int status = 0;
  {
    const QtChineseTranslations translations;
    // Names the data folder the history is kept in: ~/.local/share/velkaro.
    QCoreApplication::setApplicationName(QStringLiteral("velkaro"));
    MainWindow window(windowSettings);
    WindowHistory history(window, WindowStorePath(), windowSettings.opener);
    const RunSettings settings = runSettings(window);
    ConnectRuns(window, settings, &history);
    window.show();
    if (afterShow) afterShow(window);
    status = QApplication::exec();
  }
  // Requests still in flight were told to stop when the window closed; they
  // end within about a second. If one does not, end without running the
  // destructors it could still be using.
  if (!WaitForLiveWorkers(kShutdownWaitMs)) std::_Exit(status);
  return status;
}

}  // namespace velkaro
