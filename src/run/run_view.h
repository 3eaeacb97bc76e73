// RunView: what the extraction run needs of the front end that drives it.
// The window and the command line are the two views; tests use a fake.
//
// The run reads the forum name once per page, before the page's request,
// and the two options once per name, line break first. The next page's
// request, and so its forum name, usually comes as soon as a page has
// arrived, before that page's names are handed over (see MayStopAtPageEnd).
// It hands over each page's decorated names as one text, asks after every
// wait whether it should stop, and reports progress: the run's start and
// end, and the start and end of every page. All calls come on the run's
// thread.
#pragma once

#include <cstdint>
#include <vector>

#include "text/text.h"

namespace velkaro {

// The two options that decorate every name.
enum class NameOption { kLineBreak, kAtSign };

// How a page's exchange ended. A failed page (refused, reset, time-out, an
// empty body) adds no names; the run goes on with the next page.
enum class PageOutcome { kFetched, kFailed };

// Where a run stands; passed with every progress call.
struct RunProgress {
  std::int64_t page = 0;                  // the page started or ended, 1-based; 0 before the first
  int pageCount = 0;                      // the pages this run was asked for
  int namesOnPage = 0;                    // names the page added (page end only)
  std::int64_t namesSoFar = 0;            // names this run has appended, this page included
  std::vector<std::int64_t> failedPages;  // pages of this run that failed so far
  // Page end only: the earlier page of this run whose names are exactly
  // this page's, or 0. A page without names is never a repeat.
  std::int64_t sameAsPage = 0;
};

// Why a run ended: every page was asked for, or the view said stop.
enum class RunEnd { kCompleted, kStopped };

class RunView {
 public:
  virtual ~RunView() = default;

  // The forum name now, as GBK.
  [[nodiscard]] virtual Text ForumName() const = 0;
  // Whether `option` is on now.
  [[nodiscard]] virtual bool IsOptionOn(NameOption option) const = 0;
  // Adds decorated names (GBK) after everything appended so far.
  virtual void AppendText(const Text& text) = 0;
  // True when the run must stop at once: the request in flight is abandoned
  // and nothing more is fetched or appended.
  [[nodiscard]] virtual bool ShouldStop() const = 0;
  // Whether the view may say stop of itself when a page ends or its names
  // arrive (at a repeated page, say), with no event in between. The run
  // then sends the next page's request only after the page has ended;
  // otherwise it sends it as soon as the page has arrived, and picks the
  // names out meanwhile.
  [[nodiscard]] virtual bool MayStopAtPageEnd() const { return false; }

  // Progress. A run reports its start (after the page count is known) and
  // its end, each exactly once, also for a count of 0 or less; between
  // them, every page reports its start, and its end unless the run stopped
  // while the page was in flight.
  virtual void OnRunStarted(const RunProgress& /*progress*/) {}
  virtual void OnPageStarted(const RunProgress& /*progress*/) {}
  virtual void OnPageEnded(const RunProgress& /*progress*/, PageOutcome /*outcome*/) {}
  virtual void OnRunEnded(const RunProgress& /*progress*/, RunEnd /*end*/) {}
};

}  // namespace velkaro
