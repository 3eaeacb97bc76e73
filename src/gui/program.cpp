#include "gui/program.h"

#include <QApplication>
#include <cstdlib>

#include "gui/built_in_settings.h"
#include "gui/input_box.h"
#include "gui/qt_translations.h"
#include "platform/worker.h"

namespace velkaro {

RunSettings BuiltInRunSettings(MainWindow& window) {
  return {built_in::kForumHost,
          [&window](int& pageCount) {
            const QString prompt = QStringLiteral("请输入你要搜索的总页数");
            InputBox::Ask(prompt, prompt, QString(), pageCount, InputBox::kWholeNumberMode,
                          &window);
          },
          std::nullopt};
}

void ConnectRuns(MainWindow& window, const RunSettings& settings) {
  window.SetExtractHandler([&window, &settings] {
    RunSettings run = settings;
    run.waitOutBlocksNow = [&window] { return window.WaitsOutBlocks(); };
    RunExtraction(window, run);
  });
  window.SetContinueHandler([&window, &settings](std::int64_t firstPage, int lastPage) {
    RunSettings run = settings;
    run.waitOutBlocksNow = [&window] { return window.WaitsOutBlocks(); };
    run.firstPage = firstPage;
    run.askPageCount = [lastPage](int& count) { count = lastPage; };
    run.pageCountFromForum = false;
    RunExtraction(window, run);
  });
}

int RunProgram(const WindowSettings& windowSettings,
               const std::function<RunSettings(MainWindow&)>& runSettings,
               const std::function<void(MainWindow&)>& afterShow) {
  int status = 0;
  {
    const QtChineseTranslations translations;
    MainWindow window(windowSettings);
    const RunSettings settings = runSettings(window);
    ConnectRuns(window, settings);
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
