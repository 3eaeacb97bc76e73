/*
 * Works out how long a run pauses and, after too many failed pages in a row, sends it back to the
 * first of them. NoteFetchedPage records a page's result in the streak; WaitOutFailures then reads
 * the streak, pauses through PauseRun and rewinds the page number.
 */
#include "run/block_waits.h"

#include <algorithm>
#include <chrono>

#include "platform/event_pump.h"

namespace velkaro {
namespace {

constexpr int kMostDoublings = 3;  // 2^3 = kLongestPauseFactor
static_assert(1 << kMostDoublings == kLongestPauseFactor);

}  // namespace

std::int64_t BlockPauseMs(int pause, std::int64_t firstPauseMs) {
  // With a first pause of 1000 ms, pauses 1 to 4 wait 1000, 2000, 4000 and 8000 ms, and later ones
  // 8000.
  const int doublings = std::clamp(pause - 1, 0, kMostDoublings);
  return std::max<std::int64_t>(firstPauseMs, 0) << doublings;
}

std::int64_t LongestPauseMs(std::int64_t firstPauseMs) {
  return BlockPauseMs(kMostDoublings + 1, firstPauseMs);
}

std::int64_t WallClockMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

RunPause MakePause(PauseReason reason, std::int64_t page, int pause, int pauses,
                   std::int64_t firstPauseMs) {
  const std::int64_t waitMs = BlockPauseMs(pause, firstPauseMs);
  return {reason, page, pause, pauses, waitMs, WallClockMs() + waitMs};
}

bool PauseRun(RunView& view, const RunProgress& progress, const RunPause& pause) {
  view.OnRunPausing(progress, pause);
  // A stopped wait returns before OnRunResumed, so the view gets that call only when the run goes
  // on.
  if (!PauseWithEvents(pause.waitMs, [&view] { return view.ShouldStop(); })) return false;
  view.OnRunResumed(progress);
  return true;
}

void FailureStreak::PageEnded(std::int64_t page, bool failed) {
  if (!failed) {
    length_ = 0;
    pauses_ = 0;
    return;
  }
  if (length_ == 0) firstPage_ = page;
  ++length_;
}

void NoteFetchedPage(FailureStreak& streak, RunProgress& progress, std::int64_t page,
                     const PageOutcome& outcome) {
  // A blocked page neither lengthens nor ends the streak.
  if (outcome.blocked) return;
  streak.PageEnded(page, outcome.failed);
  progress.failuresInARow = streak.Length();
  if (outcome.failed) progress.lastFailure = FailedPage{page, outcome};
}

RunEnd WaitOutFailures(RunView& view, RunProgress& progress, FailureStreak& streak,
                       const WaitRules& rules, std::int64_t& page) {
  // kCompleted here means that the run may go on; a limit of 0 or less turns the check off.
  if (rules.maxFailuresInARow <= 0 || streak.Length() < rules.maxFailuresInARow)
    return RunEnd::kCompleted;
  if (!rules.waitOut() || streak.Pauses() >= rules.pauses) return RunEnd::kFailuresInARow;
  streak.CountPause();
  const RunPause pause = MakePause(PauseReason::kFailuresInARow, streak.FirstPage(),
                                   streak.Pauses(), rules.pauses, rules.firstPauseMs);
  if (!PauseRun(view, progress, pause)) return RunEnd::kStopped;
  ForgetFailuresFrom(progress, streak.FirstPage());
  // If pages 5 to 7 failed, this gives 4, so a caller that steps one page on fetches 5 again.
  page = streak.FirstPage() - 1;
  return RunEnd::kCompleted;
}

void ForgetFailuresFrom(RunProgress& progress, std::int64_t firstPage) {
  // With a first page of 5, failed pages 2, 5 and 6 shrink to 2.
  std::erase_if(progress.failedPages, [firstPage](std::int64_t page) { return page >= firstPage; });
  if (progress.firstFailure && progress.firstFailure->page >= firstPage)
    progress.firstFailure.reset();
}

}  // namespace velkaro
