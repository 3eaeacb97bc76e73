// The window's crawl history: every run recorded in a SQLite store in the
// user's data folder (crawls.db, the command line's schema, so `velkaro
// crawls --db` lists the window's crawls too), and the output box's items
// over it: 记录历史 (checkable, on by default, remembered), 与上次比较 (the
// forum's two newest complete crawls compared, savable as CSV) and 查看报告
// (the forum's report written beside the store and opened in the browser).
// 记录历史 is remembered in window.ini in the user's config folder
// (~/.config/velkaro). A crawl the window left unfinished (stopped, crashed, killed) is offered
// as 从第 p 页继续 once its forum's name is typed again: its recorded names
// go back into the box, then the run goes on at its first page not wholly
// recorded.
//
// A store that cannot be opened or written never stops a run: the run goes
// on unrecorded, the caption says 未记录, and a message box says why, once
// per window.
#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

#include "gui/main_window.h"
#include "history/crawl_session.h"
#include "run/extraction_run.h"

class QAction;

namespace velkaro {

// The store the window records into: crawls.db in Qt's AppDataLocation.
[[nodiscard]] QString WindowStorePath();

class WindowHistory {
 public:
  // Adds the items to `window`'s output box; records into the SQLite file
  // `storePath` (its folder made when missing) and opens reports with `opener`.
  WindowHistory(MainWindow& window, QString storePath, LinkOpener opener);
  ~WindowHistory();
  WindowHistory(const WindowHistory&) = delete;
  WindowHistory& operator=(const WindowHistory&) = delete;

  // Whether 记录历史 is checked: runs started now are recorded.
  [[nodiscard]] bool Records() const;
  // A click on 提取: asks the page count, then runs `run`, recorded as a
  // new crawl of the forum typed.
  RunEnd RunNew(RunSettings run);
  // The window's 从第 p 页继续 for the run that ended early (its names are
  // in the box): `run` reads pages firstPage to lastPage, recorded into the
  // crawl that run was recorded in when the store has it whole up to there.
  RunEnd RunOn(RunSettings run, std::int64_t firstPage, int lastPage);
  // 从第 p 页继续 for the forum's unfinished recorded crawl: its recorded
  // names into the box, then the pages it lacks. kStopped, without a run,
  // when there is no such crawl (any more).
  RunEnd RunRecordedOn(RunSettings run);
  // The first page not wholly recorded of `forum`'s unfinished crawl, when
  // one may be gone on with (and runs are recorded); nothing otherwise.
  [[nodiscard]] std::optional<std::int64_t> ContinuablePage(const QString& forum) const;

  // 与上次比较: the dialog with the forum's newest changes, or a box saying
  // why there are none to show.
  void ShowComparison();
  // 查看报告: writes the forum's report into the store's folder and opens
  // it; a box says why when it cannot.
  void ShowReport();
  // Where the report of `forum` is written.
  [[nodiscard]] QString ReportPath(const QString& forum) const;

 private:
  // With no forum typed, a box under `title` asks for one; true then.
  bool AskForAForumWhenNone(const QString& forum, const QString& title);
  // How a recorded run starts with what the crawl already holds.
  enum class RecordedPages { kReplayed, kInTheBox };
  // Runs `run` unrecorded, as 记录历史 unchecked asks.
  RunEnd RunUnrecorded(const RunSettings& run);
  // Runs `run` recorded into the crawl `request` claims; unrecorded when it
  // cannot be.
  RunEnd RunRecorded(const CrawlRequest& request, RunSettings run, RecordedPages pages);
  // The run goes unrecorded: the caption says so, and the first time a box
  // says why.
  void TellUnrecorded(const QString& why);
  // The forum typed, as the store keeps it.
  [[nodiscard]] QString Forum() const;
  // The store opened for reading; null, with the sentence, when refused.
  [[nodiscard]] std::unique_ptr<CrawlStore> OpenForReading(QString& error) const;
  void SetRecords(bool records);

  MainWindow& window_;
  QString storePath_;
  LinkOpener opener_;
  QAction* recordAction_;
  bool toldUnrecorded_ = false;
  std::optional<std::int64_t> lastCrawl_;  // the crawl the last recorded run went into
};

}  // namespace velkaro
