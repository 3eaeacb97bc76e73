// RunView: what the extraction run needs of the front end that drives it.
// The window and the command line are the two views; tests use a fake.
//
// A view plays four roles. Inputs, read live: the forum name once per page,
// before the page's request (usually as soon as the page before it has
// arrived), and the two options once per name, line break first. Output:
// each page's decorated names as one text per slice of it (page_slices.h;
// a member page is one slice). Stop: asked after every wait and
// between two slices. Progress: the run's start and end, and the start and
// end of every page with how the page ended, and the pauses of a run that
// waits out blocks. A view may also ask for each page's members as records
// (rank, name, level ...). All calls come on the run's thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "run/member_record.h"
#include "text/text.h"

namespace velkaro {

// The two options that decorate every name.
enum class NameOption { kLineBreak, kAtSign };

// Why a page failed.
enum class PageFailure {
  kNone,
  kBadUrl,            // the forum host makes no valid address
  kHostNotFound,      // the host name does not resolve
  kRefused,           // nobody answered on the host's port
  kReset,             // the connection broke off
  kTls,               // the secure connection could not be set up or verified
  kCutShort,          // the body ended before its announced length
  kOverCap,           // the body was longer than the most a page may be
  kHttpsToHttp,       // an https page was sent on to a plain http address
  kTooManyRedirects,  // redirect after redirect
  kProxyNotFound,     // the proxy's name does not resolve
  kProxyRefused,      // nobody answered on the proxy's port
  kProxyAuth,         // the proxy asks for credentials (httpStatus 407) it did not get
  kProxyFailed,       // the proxy would not open the way to the forum (httpStatus: its answer)
  kTimedOut,          // no whole answer within the time limit
  kHttpStatus,        // the server answered with an error status (400 or above)
  kEmptyBody,         // the answer held nothing
  kRedirected,        // the answer came from another address than the member page's
  kRedirectWithoutAddress,  // a redirect status without an address to go to
  kPatternLimit,      // the pattern engine gave up on the page: the names before it stand
  kOther,
};

// How a page's exchange ended. A failed page adds no names, not even those
// of a part that arrived, except a page the pattern engine gave up on
// (kPatternLimit): the names before that point were appended as the page
// was read, and stand. The run goes on with the next page. A blocked
// page is the forum's verification page instead of the page asked for: it
// adds no names and the run stops there.
struct PageOutcome {
  bool failed = false;
  PageFailure failure = PageFailure::kNone;
  int httpStatus = 0;  // of the final answer, when one arrived
  bool blocked = false;
  // The wait the server asked for (Retry-After) when it was too long to
  // wait and the page was given up for it; 0 otherwise.
  std::int64_t waitAskedSeconds = 0;
  std::string redirectedTo;     // kRedirected: the host and path (no query) the answer came from
  std::int64_t unreadFrom = 0;  // kPatternLimit: the byte of the page from which on no name was read

  [[nodiscard]] static PageOutcome Fetched(int status) {
    PageOutcome outcome;
    outcome.httpStatus = status;
    return outcome;
  }
  [[nodiscard]] static PageOutcome Failed(PageFailure why, int status = 0) {
    PageOutcome outcome = Fetched(status);
    outcome.failed = true;
    outcome.failure = why;
    return outcome;
  }
  [[nodiscard]] static PageOutcome Blocked(int status) {
    PageOutcome outcome = Fetched(status);
    outcome.blocked = true;
    return outcome;
  }
};

// A failed page about to be asked for again.
struct PageRetry {
  PageOutcome failure;   // how the last try ended
  int nextTry = 2;       // the try about to come, 1 being the first
  int tries = 3;         // the most this page gets
  std::int64_t waitMs = 0;  // the wait before it
};

// A page that failed, and why.
struct FailedPage {
  std::int64_t page = 0;
  PageOutcome outcome;
};

// Where a run stands; passed with every progress call.
struct RunProgress {
  std::int64_t page = 0;                  // the page started or ended, 1-based; 0 before the first
  int pageCount = 0;                      // the last page this run reads; 0 until known
  std::int64_t firstPage = 1;             // the page this run began with
  int namesOnPage = 0;                    // names the page added (page end only)
  std::int64_t namesSoFar = 0;            // names this run has appended, this page included
  std::vector<std::int64_t> failedPages;  // pages of this run that failed so far
  std::optional<FailedPage> firstFailure; // the first of them, with its reason
  // Page end only: the earlier page of this run whose names are exactly
  // this page's, or 0. A page without names is never a repeat.
  std::int64_t sameAsPage = 0;
  // The pages the forum says it has, once its first page was read.
  std::optional<std::int64_t> forumPageCount;
  // The last page up to which every page of this run, from its first, is
  // in the output; firstPage - 1 while there is none.
  std::int64_t lastCompletePage = 0;
  // The pages that failed one after another up to the last page that
  // ended, and the last failed page with its reason.
  int failuresInARow = 0;
  std::optional<FailedPage> lastFailure;
  // Pages of this run that were fetched whole and listed no member.
  std::vector<std::int64_t> pagesWithoutMembers;
};

// Why a run pauses before it asks a page again.
enum class PauseReason {
  kBlocked,         // the forum answered the page with a verification page
  kFailuresInARow,  // too many pages failed one after another
};

// A pause of a run that waits out a block or an outage.
struct RunPause {
  PauseReason reason = PauseReason::kBlocked;
  std::int64_t page = 0;  // the page asked again once the pause is over
  int pause = 1;          // this pause, 1 being the first
  int pauses = 1;         // the most the run makes before it gives up
  std::int64_t waitMs = 0;
  std::int64_t resumeAtEpochMs = 0;  // wall-clock time of the next try, ms since 1970 (UTC)
};

// Why a run ended.
enum class RunEnd {
  kCompleted,        // every page was asked for
  kStopped,          // the view said stop
  kStoppedAtRepeat,  // a page repeated an earlier one, and the run was set to stop there
  kBlocked,          // the forum answered with a verification page
  kNoPageCount,      // the run was to read the page count from the forum; its page 1 gave none
  kPastLastPage,     // the first page asked for lies past the forum's last
  kFailuresInARow,   // too many pages failed one after another (RunSettings::maxFailuresInARow)
};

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

  // Progress. A run reports its start (after the page count is known, or
  // with 0 when the forum is to give it) and its end, each exactly once, also for a count of 0 or less; between
  // them, every page reports its start, and its end unless the run stopped
  // while the page was in flight.
  virtual void OnRunStarted(const RunProgress& /*progress*/) {}
  virtual void OnPageStarted(const RunProgress& /*progress*/) {}
  virtual void OnPageEnded(const RunProgress& /*progress*/, const PageOutcome& /*outcome*/) {}
  // A page failed for a reason that may pass and is asked for again after
  // a wait, during which events flow and a stop ends the run at once.
  virtual void OnPageRetrying(const RunProgress& /*progress*/, const PageRetry& /*retry*/) {}
  virtual void OnRunEnded(const RunProgress& /*progress*/, RunEnd /*end*/) {}
  // The run pauses before it asks a page again (a block or an outage it
  // waits out); events flow and a stop ends the run at once. OnRunResumed
  // follows when the pause has passed, before the page is asked.
  virtual void OnRunPausing(const RunProgress& /*progress*/, const RunPause& /*pause*/) {}
  virtual void OnRunResumed(const RunProgress& /*progress*/) {}
  // The forum made the run wait: from now on the run pauses `delayMs`
  // (give or take a quarter, at least a second) before every request.
  virtual void OnRunSlowed(const RunProgress& /*progress*/, std::int64_t /*delayMs*/) {}

  // Member records, for a view that lists members as a table: when the
  // view wants them, every slice of a page that was fetched hands over its
  // records (one per name, in the same order, none for a slice without
  // names) right after its names; a member page is one slice.
  [[nodiscard]] virtual bool WantsMemberRecords() const { return false; }
  virtual void AppendMembers(const std::vector<MemberRecord>& /*members*/) {}
};

}  // namespace velkaro
