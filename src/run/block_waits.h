// How a run waits out what would end it: a verification page, or many
// failed pages in a row (the network or the forum down). Each pause is
// twice the one before, at most kLongestPauseFactor times the first; the
// run says it to its view with the wall-clock time of the next try, and
// keeps the thread's events flowing, so that a stop ends the pause at once.
// Without waiting, a verification page ends the run, and so do
// maxFailuresInARow failed pages in a row.
#pragma once

#include <cstdint>
#include <functional>

#include "run/run_view.h"

namespace velkaro {

// The first pause unless told otherwise: ten minutes.
inline constexpr std::int64_t kDefaultBlockWaitMs = 600'000;
// How often a blocked page is asked again (each after a pause) unless told otherwise.
inline constexpr int kDefaultBlockTries = 6;
// The longest pause is this many times the first.
inline constexpr int kLongestPauseFactor = 8;
// Failed pages in a row that end (or pause) a run unless told otherwise.
inline constexpr int kDefaultMaxFailuresInARow = 5;

// The pause before try `pause` + 1 of a page (1: the first pause): the
// first pause, doubled for each pause before it, at most the longest.
[[nodiscard]] std::int64_t BlockPauseMs(int pause, std::int64_t firstPauseMs);
// The longest pause a run with this first pause makes, or waits for.
[[nodiscard]] std::int64_t LongestPauseMs(std::int64_t firstPauseMs);

// Wall-clock milliseconds since 1970 (UTC), for telling a person when.
[[nodiscard]] std::int64_t WallClockMs();

// The pause number `pause` of at most `pauses` before `page` is asked again.
[[nodiscard]] RunPause MakePause(PauseReason reason, std::int64_t page, int pause, int pauses,
                                 std::int64_t firstPauseMs);

// Tells `view` of the pause, lets it pass with events flowing, and tells
// the view it is over; false when `view` said stop during it (then the
// view hears nothing more of the pause).
bool PauseRun(RunView& view, const RunProgress& progress, const RunPause& pause);

// The failed pages one after another. A page that arrives ends the streak;
// a verification page neither adds to it nor ends it.
class FailureStreak {
 public:
  // Notes that `page` ended, failed or not.
  void PageEnded(std::int64_t page, bool failed);
  [[nodiscard]] int Length() const { return length_; }
  // The first page of the streak; meaningful while Length() > 0.
  [[nodiscard]] std::int64_t FirstPage() const { return firstPage_; }
  // Pauses made for this streak so far, and one more.
  [[nodiscard]] int Pauses() const { return pauses_; }
  void CountPause() { ++pauses_; }

 private:
  int length_ = 0;
  std::int64_t firstPage_ = 0;
  int pauses_ = 0;
};

// What a run may wait out, and for how long.
struct WaitRules {
  // Whether to pause for a block or failures in a row, instead of ending
  // the run; asked whenever the run is to decide.
  std::function<bool()> waitOut = [] { return false; };
  std::int64_t firstPauseMs = kDefaultBlockWaitMs;
  int pauses = kDefaultBlockTries;  // for one block, or for one streak of failures
  int maxFailuresInARow = kDefaultMaxFailuresInARow;  // 0: no end for failures in a row
};

// Notes how a page's fetch ended in `streak` and in `progress` (its
// failures in a row and its last failure).
void NoteFetchedPage(FailureStreak& streak, RunProgress& progress, std::int64_t page,
                     const PageOutcome& outcome);

// What a run does once a page has ended, about the failed pages in a row:
// kCompleted to go on; after a pause, with `page` set to the page before
// the streak's first, which is asked again. kFailuresInARow when the streak
// is too long and may not (or no longer) be waited out; kStopped when the
// view said stop during the pause.
RunEnd WaitOutFailures(RunView& view, RunProgress& progress, FailureStreak& streak,
                       const WaitRules& rules, std::int64_t& page);

// Takes the pages from `firstPage` on out of the progress's failed pages
// (and its first failure), for pages about to be asked again.
void ForgetFailuresFrom(RunProgress& progress, std::int64_t firstPage);

}  // namespace velkaro
