/*
 * Records the window's crawls in a store on disk and reads them back for continuing, comparing and
 * reporting. RunNew, RunOn and RunRecordedOn each work out which crawl the pages belong to, then
 * hand a request and the run's settings to RunRecorded. That opens a session and puts a recorder
 * between the run and the window; when this fails, the run goes on unrecorded. The readers open
 * the store afresh for each use, and the checked state of one menu item decides whether anything
 * is recorded.
 */
#include "gui/window_history.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>

#include "files/text_file.h"
#include "gui/compare_dialog.h"
#include "history/crawl_recorder.h"
#include "history/forum_report.h"
#include "history/newest_crawls.h"
#include "text/qstring_gbk.h"

namespace velkaro {
namespace {

const QString kRecordKey = QStringLiteral("history/record");
const QString kUnrecordedTitle = QStringLiteral("未记录");

// The window's remembered choices: window.ini in the user's config folder.
QSettings WindowChoices() {
  // QSettings cannot be copied; returning it straight from the constructor call builds it in the
  // caller.
  return QSettings(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                       QStringLiteral("/velkaro/window.ini"),
                   QSettings::IniFormat);
}

// `forum` as a part of a file name: letters and digits kept, anything else
// (a slash, a dot, a space) made '_', so the name stays in its folder.
QString FileNamePart(const QString& forum) {
  QString part;
  // Chinese characters count as letters and stay, so "C++吧" becomes "C__吧".
  for (const QChar c : forum) part += c.isLetterOrNumber() ? c : QChar(u'_');
  return part;
}

}  // namespace

QString WindowStorePath() {
  return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
         QStringLiteral("/crawls.db");
}

WindowHistory::WindowHistory(MainWindow& window, QString storePath, LinkOpener opener)
    : window_(window), storePath_(std::move(storePath)), opener_(std::move(opener)) {
  recordAction_ = new QAction(QStringLiteral("记录历史(&H)"), &window_);
  recordAction_->setCheckable(true);
  // Restored before the signal is connected, so that loading the choice does not write it back.
  // Recording is on when nothing has been stored yet.
  recordAction_->setChecked(WindowChoices().value(kRecordKey, true).toBool());
  QObject::connect(recordAction_, &QAction::toggled, &window_,
                   [this](bool checked) { SetRecords(checked); });
  window_.AddOutputMenuAction(recordAction_);
  // Both open a dialog: from the event loop, once the menu has closed.
  auto* compare = new QAction(QStringLiteral("与上次比较(&B)…"), &window_);
  QObject::connect(
      compare, &QAction::triggered, &window_, [this] { ShowComparison(); }, Qt::QueuedConnection);
  window_.AddOutputMenuAction(compare);
  auto* report = new QAction(QStringLiteral("查看报告(&V)"), &window_);
  QObject::connect(
      report, &QAction::triggered, &window_, [this] { ShowReport(); }, Qt::QueuedConnection);
  window_.AddOutputMenuAction(report);
  window_.SetRecordedContinueFinder(
      [this](const QString& forum) { return ContinuablePage(forum); });
}

WindowHistory::~WindowHistory() {
  // The finder captured this object, so the window must let go of it here; the window therefore
  // has to be alive still.
  window_.SetRecordedContinueFinder(nullptr);
}

bool WindowHistory::Records() const {
  return recordAction_->isChecked();
}

// The choice is written out at once. The continue item is refreshed because ContinuablePage finds
// no page while recording is off.
void WindowHistory::SetRecords(bool records) {
  QSettings choices = WindowChoices();
  choices.setValue(kRecordKey, records);
  choices.sync();
  window_.RefreshContinueItem();
}

// The window holds the name as GBK bytes, while the store and the messages here take a QString.
QString WindowHistory::Forum() const {
  return GbkToQString(window_.ForumName());
}

RunEnd WindowHistory::RunNew(RunSettings run) {
  CrawlRequest request;
  request.fresh = true;  // 提取 starts anew; 从第 p 页继续 goes on
  if (!run.pageCountFromForum) {
    // Asked here, before the crawl is claimed: the crawl is of these pages.
    int pageCount = 0;
    run.askPageCount(pageCount);
    // The run will ask again, so it is given the answer already obtained instead of a second
    // question.
    run.askPageCount = [pageCount](int& count) {
      count = pageCount;
    };
    // Without a positive count there is no range of pages to claim, so the run deals with the
    // answer itself.
    if (pageCount <= 0) return RunUnrecorded(run);
    request.lastPageAsked = pageCount;
  }
  if (!Records()) return RunUnrecorded(run);
  request.forum = Forum();
  return RunRecorded(request, std::move(run), RecordedPages::kReplayed);
}

RunEnd WindowHistory::RunUnrecorded(const RunSettings& run) {
  window_.SetUnrecorded(false);  // by choice: nothing to say
  return RunExtraction(window_, run);
}

// Goes on after pages already in the box, from `firstPage`. The request starts as a fresh crawl
// and is changed only if the stored one fits.
RunEnd WindowHistory::RunOn(RunSettings run, std::int64_t firstPage, int lastPage) {
  if (!Records()) return RunUnrecorded(run);
  CrawlRequest request;
  request.forum = Forum();
  request.firstPage = firstPage;
  request.lastPageAsked = lastPage;
  request.fresh = true;
  // The crawl the box's pages went into goes on, when the store holds it
  // whole up to the page before; else these pages are a crawl of their own.
  QString error;
  if (const std::unique_ptr<CrawlStore> store = OpenForReading(error); store && lastCrawl_)
    if (const std::optional<Crawl> crawl =
            ContinuableCrawl(*store, request.forum, QDateTime::currentMSecsSinceEpoch());
        crawl && crawl->id == *lastCrawl_ && crawl->lastPage + 1 == firstPage &&
        crawl->LastPageKnown() == lastPage) {
      // The request names the crawl's own first page, not the run's: with pages 1 to 5 stored and
      // the run starting at 6, it asks for the crawl from 1. Had only 1 to 4 been stored, page 5
      // would be missing and a fresh crawl would start at 6.
      request.firstPage = crawl->firstPage;
      request.lastPageAsked = crawl->lastPageAsked;
      request.fresh = false;
    }
  return RunRecorded(request, std::move(run), RecordedPages::kInTheBox);
}

RunEnd WindowHistory::RunRecordedOn(RunSettings run) {
  QString error;
  std::optional<Crawl> crawl;
  if (const std::unique_ptr<CrawlStore> store = OpenForReading(error))
    crawl = ContinuableCrawl(*store, Forum(), QDateTime::currentMSecsSinceEpoch());
  // Looked up again at this point, since the crawl or the choice to record may have changed after
  // the item was offered.
  if (!crawl || !Records()) return RunEnd::kStopped;
  CrawlRequest request;
  request.forum = crawl->forum;
  request.firstPage = crawl->firstPage;
  request.lastPageAsked = crawl->lastPageAsked;
  // Only the pages after the stored ones are fetched; RunRecorded puts back the earlier ones.
  run.firstPage = crawl->lastPage + 1;
  // A page count given for the first run is used again without asking: with 20 asked for and 8
  // stored, the run covers 9 to 20. Otherwise the count comes from the forum.
  if (crawl->lastPageAsked) {
    const int lastPage = static_cast<int>(*crawl->lastPageAsked);
    run.askPageCount = [lastPage](int& count) {
      count = lastPage;
    };
    run.pageCountFromForum = false;
  } else {
    run.pageCountFromForum = true;
  }
  return RunRecorded(request, std::move(run), RecordedPages::kReplayed);
}

RunEnd WindowHistory::RunRecorded(const CrawlRequest& request, RunSettings run,
                                  RecordedPages pages) {
  QString error;
  // The folder may not exist before the first recorded run.
  QDir().mkpath(QFileInfo(storePath_).absolutePath());
  std::unique_ptr<CrawlSession> session = OpenCrawlSession(storePath_, request, error);
  // A failed replay drops the session, so it ends in the same unrecorded run as a store that would
  // not open.
  if (session && pages == RecordedPages::kReplayed &&
      !ContinueFromRecordedPages(*session, run, error))
    session.reset();
  if (!session) {
    TellUnrecorded(error);
    return RunExtraction(window_, run);
  }
  // The box holds the pages recorded before: nothing to put back.
  if (pages == RecordedPages::kInTheBox) session->claimed.continued = false;
  // A crawl started anew where one was to go on (it grew too old
  // meanwhile) is read whole, so that its record has no hole.
  else if (!session->claimed.continued)
    run.firstPage = session->claimed.crawl.firstPage;
  window_.SetUnrecorded(false);
  CrawlRecorder recorder(window_, *session, nullptr, StoreFailure::kRunGoesOn);
  recorder.TellFailure([this](const QString& why) { TellUnrecorded(why); });
  // Kept before the run starts, so that RunOn can recognise the crawl even if the run stops early.
  lastCrawl_ = recorder.CrawlId();
  const RunEnd end = RunExtraction(recorder, run);
  (void)recorder.Finish(true, std::nullopt);  // a failure was told as it came
  // After Finish, so that the item is worked out from the finished record.
  window_.RefreshContinueItem();
  return end;
}

void WindowHistory::TellUnrecorded(const QString& why) {
  // The window is marked at every failure, but the message box comes up only once in this object's
  // life.
  window_.SetUnrecorded(true);
  if (toldUnrecorded_) return;
  toldUnrecorded_ = true;
  // Not modal: the run goes on while the box is up.
  auto* box =
      new QMessageBox(QMessageBox::Warning, kUnrecordedTitle,
                      QStringLiteral("这次提取照常进行，但没有记录到历史：\n%1\n\n历史文件：%2")
                          .arg(why, QDir::toNativeSeparators(storePath_)),
                      QMessageBox::Ok, &window_);
  box->setObjectName(QStringLiteral("未记录"));
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::NonModal);
  box->show();
}

std::unique_ptr<CrawlStore> WindowHistory::OpenForReading(QString& error) const {
  // Having no store yet is an ordinary state and gets its own message instead of an open error.
  if (!QFileInfo::exists(storePath_)) {
    error = QStringLiteral("还没有记录过任何提取。");
    return nullptr;
  }
  StoreLocation location;
  location.path = storePath_;
  return CrawlStore::Open(location, StoreUse::kRead, error);
}

// Gives the page after the last one stored, 9 when 8 is the last. A store that cannot be read just
// means no page, and the error is dropped.
std::optional<std::int64_t> WindowHistory::ContinuablePage(const QString& forum) const {
  if (!Records() || forum.isEmpty()) return std::nullopt;
  QString error;
  const std::unique_ptr<CrawlStore> store = OpenForReading(error);
  if (!store) return std::nullopt;
  const std::optional<Crawl> crawl =
      ContinuableCrawl(*store, forum, QDateTime::currentMSecsSinceEpoch());
  if (!crawl) return std::nullopt;
  return crawl->lastPage + 1;
}

// True means the person was told and the caller should stop.
bool WindowHistory::AskForAForumWhenNone(const QString& forum, const QString& title) {
  if (!forum.isEmpty()) return false;
  QMessageBox::information(&window_, title, QStringLiteral("请先输入贴吧名。"));
  return true;
}

void WindowHistory::ShowComparison() {
  const QString forum = Forum();
  const QString title = QStringLiteral("与上次比较");
  if (AskForAForumWhenNone(forum, title)) return;
  QString error;
  std::optional<ComparedCrawls> compared;
  if (const std::unique_ptr<CrawlStore> store = OpenForReading(error))
    compared = CompareNewestCrawls(*store, forum, error);
  // Covers both a store that did not open and a comparison that failed; `error` comes from
  // whichever it was.
  if (!compared) {
    QMessageBox::information(&window_, title,
                             QStringLiteral("无法比较 %1 的最近两次提取：\n%2").arg(forum, error));
    return;
  }
  CompareDialog dialog(forum, *compared, &window_);
  dialog.exec();
}

// The report lies next to the store, and the same forum gives the same path each time.
QString WindowHistory::ReportPath(const QString& forum) const {
  return QFileInfo(storePath_).absolutePath() +
         QStringLiteral("/report-%1.html").arg(FileNamePart(forum));
}

void WindowHistory::ShowReport() {
  const QString forum = Forum();
  const QString title = QStringLiteral("查看报告");
  if (AskForAForumWhenNone(forum, title)) return;
  QString error;
  std::optional<QByteArray> page;
  if (const std::unique_ptr<CrawlStore> store = OpenForReading(error)) {
    if (HasCompleteCrawl(*store, forum, error)) page = ForumReport(*store, forum, error);
  }
  const QString path = ReportPath(forum);
  if (page) {
    TextFileWriter file;
    // Open and Commit answer with an error text, empty on success, so the one check below serves
    // the store, the report and the file.
    error = file.Open(path);
    if (error.isEmpty()) {
      (void)file.Write(*page);  // a failed write is the commit's reason
      error = file.Commit();
    }
  }
  if (!error.isEmpty()) {
    QMessageBox::warning(&window_, title,
                         QStringLiteral("无法写出 %1 的报告：\n%2").arg(forum, error));
    return;
  }
  // The opener gets a file URL, not a bare path. If it fails, the report is already on disk, so
  // the message says where.
  if (!opener_(QUrl::fromLocalFile(path).toString()))
    QMessageBox::warning(
        &window_, title,
        QStringLiteral("报告已写到 %1，但无法打开浏览器。").arg(QDir::toNativeSeparators(path)));
}

}  // namespace velkaro
