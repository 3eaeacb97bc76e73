/*
 * Joins the window's controls to runs driven from elsewhere: the extract button and the continue
 * item call handlers, and a run reports back through the OnRun and OnPage methods. Those reports
 * update caption_, whose Running() the other methods ask, and then the title through
 * CaptionChanged. OnRunStarted stacks a run's inputs, and OnRunEnded takes them back to work out
 * where to go on. UpdateContinueItem turns that point, or a recorded crawl, into the continue
 * item's page, and ContinueLastRun acts on it.
 */
#include "gui/main_window.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QFileDialog>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <climits>

#include "gui/built_in_settings.h"
#include "gui/widgets/painted_label.h"
#include "gui/widgets/output_text_box.h"
#include "gui/repeated_names.h"
#include "files/text_file.h"
#include "gui/default_save_name.h"
#include "gui/window_placement.h"
#include "text/qstring_gbk.h"

// The icon lives in this static library's resources, which must be
// registered by hand; Q_INIT_RESOURCE cannot be used inside a namespace.
static void RegisterAppResources() {
  Q_INIT_RESOURCE(resources);
}

namespace velkaro {
namespace {

// Black text on white, and no visible selection while the box is not focused.
void StyleEditBox(QWidget* box) {
  QPalette palette = box->palette();
  palette.setColor(QPalette::Base, Qt::white);
  palette.setColor(QPalette::Text, Qt::black);
  palette.setColor(QPalette::Inactive, QPalette::Highlight, Qt::white);
  palette.setColor(QPalette::Inactive, QPalette::HighlightedText, Qt::black);
  box->setPalette(palette);
}

const QString kSaveTitle = QStringLiteral("保存到文件");
// Both filters end in .txt, so the file's name cannot tell the encodings apart; SaveToFile
// compares the chosen filter with these texts instead.
const QString kUtf8Filter = QStringLiteral("UTF-8 文本 (*.txt)");
const QString kGbkFilter = QStringLiteral("GBK 文本 (*.txt)");

QCheckBox* MakeCheckBox(const QString& text, const QString& name, QRect geometry, QWidget* parent) {
  auto* box = new QCheckBox(text, parent);
  box->setObjectName(name);
  box->setGeometry(geometry);
  return box;
}

}  // namespace

WindowSettings BuiltInWindowSettings() {
  return {QString::fromUtf8(built_in::kAuthorCreditText), QString::fromUtf8(built_in::kSiteAddress),
          OpenWithDesktop};
}

MainWindow::MainWindow(WindowSettings settings, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint) {
  // Has to come before the icon is loaded, as a ":/" path is found only once its resources are
  // registered.
  RegisterAppResources();
  setWindowTitle(QString::fromUtf16(RunCaption::kTitle));
  setWindowIcon(QIcon(QStringLiteral(":/velkaro/icon.png")));
  QPalette face = palette();
  face.setColor(QPalette::Window, face.color(QPalette::Button));
  setPalette(face);
  setAutoFillBackground(true);
  // The controls come first: the menu items are added to output_, and setting up the continue item
  // reads forumName_.
  CreateControls(settings);
  AddMenuItems();
  SetUpFocusCycle();
  FitOuterSizeAndCentre();
  new FrameWatcher(this, [this] { FitOuterSizeAndCentre(); });
}

MainWindow::~MainWindow() = default;

void MainWindow::CreateControls(const WindowSettings& settings) {
  forumName_ = new QLineEdit(this);
  forumName_->setObjectName(QStringLiteral("编辑框1"));
  forumName_->setGeometry(112, 15, 208, 40);
  // Lifts QLineEdit's default limit of 32767 characters.
  forumName_->setMaxLength(INT_MAX);
  StyleEditBox(forumName_);
  // The page offered for continuing depends on the forum typed, so it is worked out again at each
  // change of the text.
  connect(forumName_, &QLineEdit::textChanged, this, [this] { UpdateContinueItem(); });

  extractButton_ = new QPushButton(QStringLiteral("提取"), this);
  extractButton_->setObjectName(QStringLiteral("按钮1"));
  extractButton_->setGeometry(352, 16, 80, 40);
  extractButton_->setAutoDefault(false);
  connect(extractButton_, &QPushButton::clicked, this, [this] {
    // Until a handler has been set, a click does nothing.
    if (extractHandler_) extractHandler_();
  });

  auto* forumLabel = new PaintedLabel(QStringLiteral("贴吧名"), this);
  forumLabel->setObjectName(QStringLiteral("标签1"));
  forumLabel->setGeometry(32, 16, 48, 32);

  output_ = new OutputTextBox(this);
  output_->setObjectName(QStringLiteral("编辑框2"));
  output_->setGeometry(24, 104, 440, 328);
  StyleEditBox(output_);

  lineBreakBox_ =
      MakeCheckBox(QStringLiteral("自动换行"), QStringLiteral("选择框1"), {40, 72, 88, 24}, this);
  atSignBox_ =
      MakeCheckBox(QStringLiteral("前面加@"), QStringLiteral("选择框2"), {144, 72, 104, 24}, this);

  auto* credit = new PaintedLabel(settings.authorCreditText, this);
  credit->setObjectName(QStringLiteral("标签2"));
  credit->setGeometry(24, 435, 232, 24);

  auto* link =
      new HyperlinkLabel(QStringLiteral("我的网站"), settings.siteAddress, settings.opener, this);
  link->setObjectName(QStringLiteral("超级链接框1"));
  link->setGeometry(312, 440, 144, 16);

  installEventFilter(this);
  // A key press goes to the focused child first, so the children are filtered too for Esc to close
  // the window from any of them. This covers the widgets that exist now, so it must stay after the
  // last control is made; the save dialog, made later, keeps its own Esc.
  for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);
}

void MainWindow::AddMenuItems() {
  // The standard items take U, T, C, P, D and A; ours take other letters.
  stopAction_ = new QAction(QStringLiteral("停止提取(&S)"), this);
  // OnRunStarted enables it, and OnRunEnded disables it once no run is left.
  stopAction_->setEnabled(false);
  connect(stopAction_, &QAction::triggered, this, [this] { StopRuns(); });
  AddOutputMenuAction(stopAction_);
  continueAction_ = new QAction(this);
  // The continued run starts once the menu's handler has returned: a run
  // lets events in for as long as it goes on, and the menu deletes itself
  // once closed, so the run must never go on inside the menu's own code.
  connect(
      continueAction_, &QAction::triggered, this, [this] { ContinueLastRun(); },
      Qt::QueuedConnection);
  AddOutputMenuAction(continueAction_);
  // Gives the new item its first text and state, since it was made without a text.
  UpdateContinueItem();
  // Has no slot: WaitsOutBlocks reads the check mark whenever it is asked, so a change during a
  // run counts from the next time it is asked.
  waitAction_ = new QAction(QStringLiteral("遇到安全验证时等待(&W)"), this);
  waitAction_->setCheckable(true);
  AddOutputMenuAction(waitAction_);
  auto* save = new QAction(QStringLiteral("保存到文件(&F)…"), this);
  connect(save, &QAction::triggered, this, [this] { SaveToFile(); });
  AddOutputMenuAction(save);
  auto* dedupe = new QAction(QStringLiteral("去除重复名字(&R)"), this);
  connect(dedupe, &QAction::triggered, this, [this] { RemoveRepeatedNames(); });
  AddOutputMenuAction(dedupe);

  captionTimer_ = new QTimer(this);
  captionTimer_->setSingleShot(true);
  captionTimer_->setInterval(kCaptionRepaintMs);
  // The text is taken when the timer fires, so changes made since it was started show as one
  // repaint with the latest state.
  connect(captionTimer_, &QTimer::timeout, this, [this] { setWindowTitle(caption_.Text()); });
}

void MainWindow::SetUpFocusCycle() {
  QWidget::setTabOrder(forumName_, extractButton_);
  QWidget::setTabOrder(extractButton_, output_);
  QWidget::setTabOrder(output_, lineBreakBox_);
  QWidget::setTabOrder(lineBreakBox_, atSignBox_);
  forumName_->setFocus();
}

void MainWindow::FitOuterSizeAndCentre() {
  const QMargins frame = FrameOf(*this);
  // setFixedSize counts the area inside the frame, so the frame is taken off first: a title bar of
  // 30 pixels makes the inside 30 pixels less high, and the outer size stays kOuterSize. The
  // constructor also hands this method to a FrameWatcher, so it must stay fit to be called
  // repeatedly.
  setFixedSize(kOuterSize.shrunkBy(frame));
  move(CentredTopLeft(kOuterSize, QGuiApplication::primaryScreen()->geometry()));
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    // Returning true ends the key press here, so the focused control does not act on it as well.
    close();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // Sets the flag and no more: closing does not ask a run to stop through stopRequested_.
  closed_ = true;
  QWidget::closeEvent(event);
}

Text MainWindow::ForumName() const {
  return QStringToGbk(forumName_->text());
}

bool MainWindow::IsOptionOn(NameOption option) const {
  // Any option other than kLineBreak is answered from the "@" box, so a new NameOption value needs
  // its own case here.
  return (option == NameOption::kLineBreak ? lineBreakBox_ : atSignBox_)->isChecked();
}

void MainWindow::AppendText(const Text& text) {
  output_->Append(GbkToQString(text));
}

void MainWindow::AddOutputMenuAction(QAction* action) {
  output_->addAction(action);
}

QString MainWindow::OutputText() const {
  return output_->Contents();
}

bool MainWindow::WaitsOutBlocks() const {
  return waitAction_->isChecked();
}

void MainWindow::OnRunStarted(const RunProgress& progress) {
  caption_.RunStarted(progress);
  // A stack, because a run lets events in and another can start inside it. The inner run ends
  // first, so the last inputs pushed belong to the run that ends next. They are copied now because
  // the user can edit the controls while the run goes on.
  runInputs_.push_back({forumName_->text(), lineBreakBox_->isChecked(), atSignBox_->isChecked()});
  stopAction_->setEnabled(true);
  UpdateContinueItem();
  CaptionChanged();
}

void MainWindow::OnPageStarted(const RunProgress& progress) {
  caption_.PageChanged(progress);
  CaptionChanged();
}

void MainWindow::OnPageEnded(const RunProgress& progress, const PageOutcome& /*outcome*/) {
  caption_.PageChanged(progress);
  CaptionChanged();
}

void MainWindow::OnPageRetrying(const RunProgress& progress, const PageRetry& retry) {
  caption_.Retrying(progress, retry);
  CaptionChanged();
}

void MainWindow::OnRunPausing(const RunProgress& progress, const RunPause& pause) {
  caption_.Pausing(progress, pause);
  CaptionChanged();
}

void MainWindow::OnRunResumed(const RunProgress& progress) {
  caption_.Resumed(progress);
  CaptionChanged();
}

void MainWindow::OnRunEnded(const RunProgress& progress, RunEnd end) {
  caption_.RunEnded(progress, end);
  RunInputs inputs;
  // An end without a matching start leaves the inputs at their defaults instead of popping an
  // empty stack.
  if (!runInputs_.empty()) {
    inputs = std::move(runInputs_.back());
    runInputs_.pop_back();
  }
  // The run that ends last decides where to go on: from the first page
  // whose names are not wholly in the box, when that is one of its pages.
  continuePoint_.reset();
  // With page 3 of 10 the last complete one, the point covers pages 4 to 10. With page 10
  // complete, next is 11, past the end, and there is nothing to continue; a page count of 0 gives
  // no point either.
  const std::int64_t next = progress.lastCompletePage + 1;
  if (progress.pageCount > 0 && next <= progress.pageCount &&
      (end == RunEnd::kCompleted || end == RunEnd::kStopped || end == RunEnd::kBlocked ||
       end == RunEnd::kFailuresInARow))
    continuePoint_ = ContinuePoint{std::move(inputs), next, progress.pageCount};
  // When an inner run ends inside another, the request to stop stays set for the outer one and the
  // item stays enabled. It is cleared after the last run, or the next run would start with a stop
  // already asked for.
  if (!caption_.Running()) {
    stopRequested_ = false;
    stopAction_->setEnabled(false);
  }
  // Must follow both the new continuePoint_ and caption_.RunEnded, since it reads the point and
  // whether a run is going.
  UpdateContinueItem();
  CaptionChanged();
}

void MainWindow::SetRecordedContinueFinder(RecordedContinueFinder finder) {
  recordedContinueFinder_ = std::move(finder);
  // The name already typed may have a recorded crawl, so the item is brought up to date without
  // waiting for the next edit.
  UpdateContinueItem();
}

void MainWindow::SetUnrecorded(bool unrecorded) {
  caption_.SetUnrecorded(unrecorded);
  CaptionChanged();
}

void MainWindow::UpdateContinueItem() {
  // Called while the window is made, before the item exists.
  if (continueAction_ == nullptr) return;
  const bool running = caption_.Running();
  // Cleared first, so that a page found for an earlier name cannot be continued under the present
  // one.
  recordedPage_.reset();
  // The run that ended early goes first for its own forum; another forum
  // typed gets its recorded crawl, when it has one.
  if (recordedContinueFinder_ && !running &&
      (!continuePoint_ || continuePoint_->inputs.forumName != forumName_->text()))
    recordedPage_ = recordedContinueFinder_(GbkToQString(ForumName()));
  // A recorded page is looked up only when the ended run is not for the typed forum, so it goes
  // before that run's point. While a run is going both are left out and the item is disabled.
  std::optional<std::int64_t> page = recordedPage_;
  if (!page && continuePoint_ && !running) page = continuePoint_->firstPage;
  continueAction_->setEnabled(page.has_value());
  continueAction_->setText(page ? QStringLiteral("从第 %1 页继续(&G)").arg(*page)
                                : QStringLiteral("从停止处继续(&G)"));
}

void MainWindow::ContinueLastRun() {
  // The trigger is queued, so a run may have started between the click and this call.
  if (caption_.Running()) return;
  // The recorded page wins here as it does in the item's text, so the click does what the item
  // said.
  if (recordedPage_ && recordedContinueHandler_) {
    recordedContinueHandler_();
    return;
  }
  if (!continuePoint_ || !continueHandler_) return;
  // A copy, because the continued run can reset or replace continuePoint_ in OnRunEnded before the
  // handler returns.
  const ContinuePoint point = *continuePoint_;
  // Puts back the forum and both options as they were when that run began, so the remaining pages
  // are taken with the same settings even if the controls were changed since. Setting the name
  // also calls UpdateContinueItem through textChanged.
  forumName_->setText(point.inputs.forumName);
  lineBreakBox_->setChecked(point.inputs.lineBreak);
  atSignBox_->setChecked(point.inputs.atSign);
  continueHandler_(point.firstPage, point.lastPage);
}

void MainWindow::CaptionChanged() {
  if (caption_.Running()) {
    // A timer already going is not started again; otherwise changes that come faster than the
    // interval would keep putting the repaint off. The title thus changes at most once per
    // interval during a run.
    if (!captionTimer_->isActive()) captionTimer_->start();
    return;
  }
  // With no run left the title is set at once, and a repaint still waiting is dropped as it would
  // show nothing new.
  captionTimer_->stop();
  setWindowTitle(caption_.Text());
}

// Only asks for the stop and returns; the state is put back in OnRunEnded when the runs have
// ended.
void MainWindow::StopRuns() {
  if (!caption_.Running()) return;
  caption_.Stopped();
  stopRequested_ = true;
}

void MainWindow::SaveToFile() {
  QFileDialog dialog(this, kSaveTitle);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setNameFilters({kUtf8Filter, kGbkFilter});
  dialog.setDefaultSuffix(QStringLiteral("txt"));
  dialog.setDirectory(saveFolder_);
  dialog.selectFile(DefaultSaveName(forumName_->text(), QDateTime::currentDateTime()));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  const QString path = dialog.selectedFiles().constFirst();
  // The folder is kept for the next save, even when the writing below fails, but not when it does
  // not exist, as the dialog could not open there.
  if (const QFileInfo chosen(path); chosen.absoluteDir().exists())
    saveFolder_ = chosen.absolutePath();
  const FileEncoding encoding =
      dialog.selectedNameFilter() == kGbkFilter ? FileEncoding::kGbk : FileEncoding::kUtf8;
  const QString reason = SaveTextFile(path, OutputText(), encoding);
  if (reason.isEmpty()) return;
  QMessageBox::warning(
      this, kSaveTitle,
      QStringLiteral("无法保存到 %1：\n%2").arg(QDir::toNativeSeparators(path), reason));
}

void MainWindow::RemoveRepeatedNames() {
  const QString text = output_->Contents();
  // Compares lengths rather than texts: "a, b, a" cut to "a, b" is shorter, so it replaces the
  // contents.
  const QString kept = WithoutRepeatedNames(text);
  // Only entries are ever removed, so the same length means nothing changed;
  // then there is no edit to undo either.
  if (kept.size() != text.size()) output_->ReplaceAll(kept);
}

}  // namespace velkaro
