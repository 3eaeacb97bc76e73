// The main window: forum-name box, Extract button, two option boxes, the
// output box, two labels and a link to the author's site. Fixed size,
// centred on the primary screen; Esc closes it from any control.
//
// The window is the extraction run's view (run/run_view.h): the run reads
// the forum name and the check boxes and appends to the output box, all on
// the window's thread, and stops once the window has closed or the person
// chose 停止提取. The caption shows the run's progress (gui/run_caption.h).
// The output box's menu adds 停止提取, 从第 p 页继续 (after a run that ended
// before its last page, or for a recorded crawl of the forum typed that was
// left unfinished), 遇到安全验证时等待 (checkable), 保存到文件… and
// 去除重复名字 below the standard edit items, each with a mnemonic no
// standard item has; the crawl history (gui/window_history.h) adds its own.
#pragma once

#include <QDir>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "gui/widgets/hyperlink_label.h"
#include "gui/run_caption.h"
#include "run/run_view.h"
#include "text/text.h"

class QAction;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QTimer;

namespace velkaro {

class OutputTextBox;

struct WindowSettings {
  QString authorCreditText;
  QString siteAddress;
  LinkOpener opener = OpenWithDesktop;
};

// The built-in settings of this build.
WindowSettings BuiltInWindowSettings();

class MainWindow : public QWidget, public RunView {
 public:
  static constexpr QSize kOuterSize{503, 491};
  // The caption is repainted at most once in this time while runs go on.
  static constexpr int kCaptionRepaintMs = 100;

  explicit MainWindow(WindowSettings settings, QWidget* parent = nullptr);
  ~MainWindow() override;

  // The forum-name box's contents now, as GBK.
  Text ForumName() const override;
  // Whether the option's check box is checked now.
  bool IsOptionOn(NameOption option) const override;
  // Adds GBK `text` at the end of the output box (see OutputTextBox::Append).
  void AppendText(const Text& text) override;
  // Everything the output box holds.
  QString OutputText() const;

  // Puts `action` in the output box's right-click menu, below the standard
  // edit items, after the ones added before. The window keeps the action
  // and sets whether it is enabled.
  void AddOutputMenuAction(QAction* action);

  // Runs on every click of the Extract button.
  void SetExtractHandler(std::function<void()> handler) { extractHandler_ = std::move(handler); }
  // Runs on 从第 p 页继续, with the forum name and check boxes of the run it
  // continues already put back: to run pages `firstPage` to `lastPage`.
  using ContinueHandler = std::function<void(std::int64_t firstPage, int lastPage)>;
  void SetContinueHandler(ContinueHandler handler) { continueHandler_ = std::move(handler); }
  // Gives the first page of `forum`'s recorded crawl that a run may go on
  // with, when there is one; 从第 p 页继续 offers it for the forum typed
  // (before the run that ended early, unless that run was of this forum).
  using RecordedContinueFinder = std::function<std::optional<std::int64_t>(const QString& forum)>;
  void SetRecordedContinueFinder(RecordedContinueFinder finder);
  // Runs on 从第 p 页继续 when it offers the forum's recorded crawl.
  void SetRecordedContinueHandler(std::function<void()> handler) {
    recordedContinueHandler_ = std::move(handler);
  }
  // Asks again what 从第 p 页继续 may offer (the history changed).
  void RefreshContinueItem() { UpdateContinueItem(); }
  // Whether runs now go unrecorded in the history against the person's
  // wish: the caption then says 未记录.
  void SetUnrecorded(bool unrecorded);
  // Whether 遇到安全验证时等待 is checked: runs started now wait out a block.
  [[nodiscard]] bool WaitsOutBlocks() const;
  bool ShouldStop() const override { return closed_ || stopRequested_; }

  // Progress, shown in the caption; 停止提取 is enabled while a run goes on.
  void OnRunStarted(const RunProgress& progress) override;
  void OnPageStarted(const RunProgress& progress) override;
  void OnPageEnded(const RunProgress& progress, const PageOutcome& outcome) override;
  void OnPageRetrying(const RunProgress& progress, const PageRetry& retry) override;
  void OnRunEnded(const RunProgress& progress, RunEnd end) override;
  void OnRunPausing(const RunProgress& progress, const RunPause& pause) override;
  void OnRunResumed(const RunProgress& progress) override;

  // The output box's menu items. StopRuns ends every run in progress after
  // abandoning the page in flight; what is in the box stays.
  void StopRuns();
  // Asks for a file and an encoding, and writes the box's text there; a
  // failure is shown with its reason. The dialog opens in the folder of
  // the file chosen last while the program runs (the home folder at first).
  void SaveToFile();
  // Drops every name that stood earlier in the box, as one undoable edit.
  void RemoveRepeatedNames();
  // Puts back the forum name and check boxes of the last run that ended
  // before its last page, and runs it on from the first page whose names
  // are not wholly in the box; or goes on with the recorded crawl offered
  // for the forum typed; does nothing when there is neither.
  // The menu item 从第 p 页继续 calls it from the event loop, after the
  // menu has closed.
  void ContinueLastRun();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void CreateControls(const WindowSettings& settings);
  void SetUpFocusCycle();
  // Fixes the size so that the outer size, frame included, is kOuterSize,
  // and centres the window on the primary screen; runs again once the
  // window manager's frame is known.
  void FitOuterSizeAndCentre();
  void AddMenuItems();
  // Repaints the caption within kCaptionRepaintMs, or at once when no run
  // is left.
  void CaptionChanged();
  // Enables 从第 p 页继续 and names the page, or disables it.
  void UpdateContinueItem();

  // What a run was started with, and where one that ended early goes on.
  struct RunInputs {
    QString forumName;
    bool lineBreak = false;
    bool atSign = false;
  };
  struct ContinuePoint {
    RunInputs inputs;
    std::int64_t firstPage = 0;
    int lastPage = 0;
  };

  QLineEdit* forumName_;
  QPushButton* extractButton_;
  OutputTextBox* output_;  // a child of this window
  QCheckBox* lineBreakBox_;
  QCheckBox* atSignBox_;
  std::function<void()> extractHandler_;
  ContinueHandler continueHandler_;
  RecordedContinueFinder recordedContinueFinder_;
  std::function<void()> recordedContinueHandler_;
  std::optional<std::int64_t> recordedPage_;  // what 从第 p 页继续 offers of the history
  std::vector<RunInputs> runInputs_;          // of the runs going on, innermost last
  std::optional<ContinuePoint> continuePoint_;
  bool closed_ = false;
  bool stopRequested_ = false;  // until every run has ended
  RunCaption caption_;
  QTimer* captionTimer_;
  QAction* stopAction_ = nullptr;
  QAction* continueAction_ = nullptr;
  QAction* waitAction_ = nullptr;
  QString saveFolder_ = QDir::homePath();  // where the save dialog opens; never stored
};

}  // namespace velkaro
