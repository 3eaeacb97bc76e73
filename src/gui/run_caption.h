// The window title while runs go on: the innermost run's page and name
// count, the last repeated page it met, and after a stop the page it was
// stopped at. Runs nest (a run may start while another waits for a page);
// each keeps its own figures, and the outer run's come back when the inner
// one ends.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "run/run_view.h"

namespace velkaro {

// Why a page failed, in a few words of the window's language.
[[nodiscard]] QString FailureReasonText(const PageOutcome& outcome);

class RunCaption {
 public:
  static constexpr char16_t kTitle[] = u"VelkaroV2.0";

  void RunStarted(const RunProgress& progress);
  // Page starts and ends update the innermost run.
  void PageChanged(const RunProgress& progress);
  // The innermost run's page is asked for again after a wait.
  void Retrying(const RunProgress& progress, const PageRetry& retry);
  // The innermost run pauses (a block or failures in a row it waits out),
  // and goes on once the pause has passed.
  void Pausing(const RunProgress& progress, const RunPause& pause);
  void Resumed(const RunProgress& progress);
  // The innermost run ended; a run with failed pages, or one that a
  // verification page stopped, leaves that in the caption until the next
  // run starts.
  void RunEnded(const RunProgress& progress, RunEnd end);
  // Notes the page the innermost run is at, for the caption once every run
  // has ended; does nothing when no run is going.
  void Stopped();

  // Whether the runs now go unrecorded in the crawl history: the caption
  // then says 未记录 until this is set back.
  void SetUnrecorded(bool unrecorded) { unrecorded_ = unrecorded; }

  [[nodiscard]] bool Running() const { return !runs_.empty(); }
  // While a run goes on its figures alone, "p/N页 · n名", with "（共T页）"
  // after N once the forum's total is known, " · k页失败" once pages failed,
  // " · 尝试k/m" while a page is asked again and " · 重复:p=q" after page p
  // repeated page q (short enough for seven-digit figures to fit the title
  // bar). While it pauses, "VelkaroV2.0 - 第 p 页需要安全验证，HH:MM:SS 再试"
  // (or "… - 连续 k 页失败，HH:MM:SS 再试"). Once every run has ended:
  // "VelkaroV2.0 - 第 p 页需要安全验证，已停止" after a verification page,
  // "… - 连续 k 页失败，已停止" after failed pages in a row, "… - 已停止于第
  // p/N 页" after a stop, "… - k 页失败：<reason of the first>" after failed
  // pages, "… - k 页无会员" after member pages that listed nobody (joined by
  // " · "); else "VelkaroV2.0". " · 未记录" (or "… - 未记录") ends it while
  // runs go unrecorded.
  [[nodiscard]] QString Text() const;

 private:
  // The caption without the history's note.
  [[nodiscard]] QString ProgressText() const;

  struct Run {
    std::int64_t page = 0;
    int pageCount = 0;
    std::int64_t names = 0;
    std::int64_t repeatedPage = 0;  // the last page that repeated an earlier one
    std::int64_t sameAsPage = 0;
    std::optional<std::int64_t> forumPageCount;
    std::optional<PageRetry> retry;  // of the current page, while it is asked again
    std::size_t failedPages = 0;
    int failuresInARow = 0;
    std::optional<RunPause> pause;  // while the run pauses
  };
  struct StopPoint {
    std::int64_t page = 0;
    int pageCount = 0;
  };

  struct Failures {
    std::size_t count = 0;
    FailedPage first;
  };

  std::vector<Run> runs_;
  std::optional<StopPoint> stoppedAt_;
  std::optional<Failures> failures_;       // of the last run that ended with failed pages
  std::optional<std::int64_t> blockedAt_;  // the page a verification page stopped a run at
  int failuresInARowAtEnd_ = 0;            // of a run that failed pages in a row ended
  std::size_t pagesWithoutMembers_ = 0;    // of the last run that met member pages without members
  bool unrecorded_ = false;
};

}  // namespace velkaro
