#include "run/extraction_run.h"

#include <algorithm>
#include <climits>
#include <memory>

#include "platform/event_pump.h"
#include "run/block_waits.h"
#include "run/forum_signals.h"
#include "run/page_repeats.h"
#include "run/page_slices.h"
#include "text/url_encode.h"
#include "web/fetch_outcome.h"
#include "web/fetch_url.h"
#include "web/url_parts.h"

namespace velkaro {
namespace {

// Where the first page's totals are looked for: a member page is about
// 130 KB, and on a page far larger the pager still stands near its top.
constexpr std::size_t kTotalsScanBytes = 1 << 20;

// HTTP statuses: a redirect (followed by the fetch, so one that is the
// final answer named no address), and from kFirstErrorStatus on the server
// could not or would not serve the page.
constexpr int kFirstRedirectStatus = 300;
constexpr int kFirstErrorStatus = 400;

// The path of every member-ranking page.
constexpr std::string_view kMemberPagePath = "/f/like/furank";

// The part of a page its totals are read from: its first bytes, up to its
// first zero byte (where the page ends).
std::string_view TotalsPart(std::string_view body) {
  const std::string_view part = body.substr(0, kTotalsScanBytes);
  return part.substr(0, part.find('\0'));
}

// The path of a URL, without its query or fragment.
Text PathOnly(std::string_view url) {
  const Text path = PathFromUrl(url);
  return path.substr(0, path.find_first_of("?#"));
}

// "host/path" of a URL, without its port, query or fragment.
Text HostAndPath(std::string_view url) {
  return HostFromUrl(url) + PathOnly(url);
}

// Whether an answer to a request for `requestedUrl` came from another
// page than a member page (after redirects to `finalUrl`). A move to
// another host (http to https, a mirror) that keeps the member page's path
// is still the member page.
bool CameFromElsewhere(std::string_view requestedUrl, std::string_view finalUrl) {
  if (finalUrl.empty() || finalUrl == requestedUrl) return false;
  return PathOnly(finalUrl) != kMemberPagePath;
}

// The URL of the member page before the page number, for the forum name
// URL-encoded.
Text MemberPageUrlStart(const std::string& forumHost, const Text& encodedForumName) {
  return Concat({"http://", forumHost, "/f/like/furank?kw=", encodedForumName, "&pn="});
}

// The member-page URLs of one run. The forum name is encoded again only
// when it has changed since the last page: encoding lets events in after
// every byte, a cost worth paying only for a name that is new.
class MemberPageUrls {
 public:
  explicit MemberPageUrls(std::string forumHost) : forumHost_(std::move(forumHost)) {}

  Text For(const Text& forumName, std::int64_t page) {
    if (!urlStart_ || forumName != forumName_) {
      urlStart_ = MemberPageUrlStart(forumHost_, UrlEncode(forumName));
      forumName_ = forumName;
    }
    return *urlStart_ + NumberToText(page);
  }

 private:
  std::string forumHost_;
  Text forumName_;
  std::optional<Text> urlStart_;
};

PageFailure FailureOf(FailReason reason) {
  switch (reason) {
    case FailReason::kBadUrl:
      return PageFailure::kBadUrl;
    case FailReason::kHostNotFound:
      return PageFailure::kHostNotFound;
    case FailReason::kRefused:
      return PageFailure::kRefused;
    case FailReason::kReset:
      return PageFailure::kReset;
    case FailReason::kTls:
      return PageFailure::kTls;
    case FailReason::kCutShort:
      return PageFailure::kCutShort;
    case FailReason::kOverCap:
      return PageFailure::kOverCap;
    case FailReason::kHttpsToHttp:
      return PageFailure::kHttpsToHttp;
    case FailReason::kTooManyRedirects:
      return PageFailure::kTooManyRedirects;
    case FailReason::kProxyNotFound:
      return PageFailure::kProxyNotFound;
    case FailReason::kProxyRefused:
      return PageFailure::kProxyRefused;
    case FailReason::kProxyAuth:
      return PageFailure::kProxyAuth;
    case FailReason::kProxyFailed:
      return PageFailure::kProxyFailed;
    case FailReason::kNone:
    case FailReason::kOther:
      break;
  }
  return PageFailure::kOther;
}

// How a page ended, from how its exchange ended and what it brought. A
// verification page, whatever its status, blocks; an answer from another
// page than the member page (a login page), a redirect without an address,
// an error status or an empty body is a failed page, whatever the transfer.
PageOutcome PageOutcomeOf(const FetchResult& fetched, const Text& url) {
  const FetchOutcome& outcome = fetched.outcome;
  if (outcome.end != FetchEnd::kTimedOut && IsVerificationPage(url, outcome.finalUrl, fetched.body))
    return PageOutcome::Blocked(outcome.httpStatus);
  switch (outcome.end) {
    case FetchEnd::kTimedOut:
      return PageOutcome::Failed(PageFailure::kTimedOut);
    case FetchEnd::kFailed:
    case FetchEnd::kAbandoned:
      return PageOutcome::Failed(FailureOf(outcome.reason), outcome.httpStatus);
    case FetchEnd::kFetched:
      break;
  }
  if (CameFromElsewhere(url, outcome.finalUrl)) {
    PageOutcome redirected = PageOutcome::Failed(PageFailure::kRedirected, outcome.httpStatus);
    redirected.redirectedTo = HostAndPath(outcome.finalUrl);
    return redirected;
  }
  if (outcome.httpStatus >= kFirstErrorStatus)
    return PageOutcome::Failed(PageFailure::kHttpStatus, outcome.httpStatus);
  if (outcome.httpStatus >= kFirstRedirectStatus)
    return PageOutcome::Failed(PageFailure::kRedirectWithoutAddress, outcome.httpStatus);
  if (fetched.body.empty()) return PageOutcome::Failed(PageFailure::kEmptyBody, outcome.httpStatus);
  return PageOutcome::Fetched(outcome.httpStatus);
}

// A page's request, sent and not yet waited for.
struct PageRequest {
  Text url;
  Text headerBlock;  // filled in when the fetch finishes
  std::unique_ptr<PendingFetch> fetch;
};

// A page that has arrived, or how it failed.
struct ArrivedPage {
  PageOutcome outcome;
  Bytes body;
  Text headerBlock;
};

// One run over one view: the pages from the first to the count, in order.
class Run {
 public:
  Run(RunView& view, const RunSettings& settings)
      : view_(view),
        settings_(settings),
        urls_(settings.forumHost),
        pacing_(settings.delayMs),
        waits_{settings.waitOutBlocksNow ? settings.waitOutBlocksNow
                                         : [wait = settings.waitOutBlocks] { return wait; },
               settings.firstBlockWaitMs, settings.blockTries, settings.maxFailuresInARow} {}

  RunEnd Go();

 private:
  // Reads the forum's page count from its first page before the first page
  // of the run, when that is a later one.
  RunEnd ReadForumPageCount();
  // After page 1 failed while the forum's page count is still wanted: the
  // run cannot go past it, so page 1 is asked again, each failure counting
  // as one more failed page in a row (waited out, or ending the run, as for
  // any page). kCompleted with `page` set before page 1 to ask it again.
  RunEnd AfterFailedFirstPage(std::int64_t& page);
  // Fetches the current page and appends its names.
  RunEnd ExtractPage();
  // Waits for `page`, asking again while it fails for a reason that may
  // pass; nullopt once the view says stop.
  std::optional<ArrivedPage> FetchPage(std::int64_t page);
  // Waits for a request sent for `page` (the one sent early, if any).
  std::optional<ArrivedPage> AwaitTry(std::int64_t page, bool pacedAlready);
  // Reads the forum name and sends the request for `page`, after the pause
  // between requests unless `pacedAlready`; null when the view says stop
  // first (pausing and building the URL let events in).
  std::unique_ptr<PageRequest> SendRequest(std::int64_t page, bool pacedAlready = false);
  // Whether the next page may be asked for before this one's names are
  // picked out: only when nothing between the two requests can end the run
  // except an event, which cannot arrive meanwhile, and no pause is due. A
  // page of more than one slice lets events in between its steps, and a run
  // that stops at a repeated page may end when this page ends.
  bool MaySendNextEarly(std::size_t pageBytes) const;
  // Takes the forum's page count from its first page's first bytes; what
  // the run does next when it was to read its count there.
  RunEnd TakeForumPageCount(std::string_view firstPage);
  void EndPage(const PageOutcome& outcome);
  bool PageCountKnown() const { return !settings_.pageCountFromForum || progress_.pageCount > 0; }

  RunView& view_;
  const RunSettings& settings_;
  MemberPageUrls urls_;
  RequestPacing pacing_;
  WaitRules waits_;
  FailureStreak streak_;  // the failed pages in a row up to the last page
  PageRepeats repeats_;
  RunProgress progress_;
  std::unique_ptr<PageRequest> next_;  // sent early; a stop abandons it
  bool requestSent_ = false;           // the run's first request has left
};

RunEnd Run::Go() {
  for (const SeenPage& seen : settings_.pagesSeen)
    (void)repeats_.Record(seen.page, seen.nameCount, seen.hash);
  progress_.firstPage = std::max<std::int64_t>(settings_.firstPage, 1);
  progress_.lastCompletePage = progress_.firstPage - 1;
  if (!settings_.pageCountFromForum) {
    int pageCount = 0;
    settings_.askPageCount(pageCount);
    progress_.pageCount = pageCount;
  }
  view_.OnRunStarted(progress_);
  RunEnd end = RunEnd::kCompleted;
  if (!PageCountKnown() && progress_.firstPage > 1) end = ReadForumPageCount();
  // A 64-bit page number: the loop ends even for a count of 2147483647.
  for (std::int64_t page = progress_.firstPage;
       end == RunEnd::kCompleted && (page <= progress_.pageCount || !PageCountKnown()); ++page) {
    progress_.page = page;
    end = ExtractPage();
    // May set `page` back to ask a streak of failed pages again.
    if (end == RunEnd::kCompleted && !PageCountKnown())
      end = AfterFailedFirstPage(page);
    else if (end == RunEnd::kCompleted)
      end = WaitOutFailures(view_, progress_, streak_, waits_, page);
    if (end == RunEnd::kCompleted && page < progress_.pageCount && view_.ShouldStop())
      end = RunEnd::kStopped;
  }
  next_.reset();  // abandons a request sent early
  view_.OnRunEnded(progress_, end);
  return end;
}

RunEnd Run::ReadForumPageCount() {
  for (std::int64_t page = 1;; page = 1) {
    progress_.page = page;
    std::optional<ArrivedPage> first = FetchPage(page);
    if (!first) return RunEnd::kStopped;
    if (first->outcome.blocked) return RunEnd::kBlocked;
    if (!first->outcome.failed) return TakeForumPageCount(TotalsPart(first->body));
    if (const RunEnd end = AfterFailedFirstPage(page); end != RunEnd::kCompleted) return end;
  }
}

RunEnd Run::AfterFailedFirstPage(std::int64_t& page) {
  // Nothing else would ever end a run that may not skip its failed page.
  if (settings_.maxFailuresInARow <= 0) return RunEnd::kFailuresInARow;
  const RunEnd end = WaitOutFailures(view_, progress_, streak_, waits_, page);
  if (end != RunEnd::kCompleted) return end;
  ForgetFailuresFrom(progress_, 1);  // page 1 is asked again: one failure, however often
  page = 0;
  return RunEnd::kCompleted;
}

RunEnd Run::TakeForumPageCount(std::string_view firstPage) {
  progress_.forumPageCount = ForumPageCount(firstPage);
  if (PageCountKnown()) return RunEnd::kCompleted;
  if (!progress_.forumPageCount) return RunEnd::kNoPageCount;
  progress_.pageCount =
      static_cast<int>(std::min<std::int64_t>(*progress_.forumPageCount, INT_MAX));
  if (progress_.firstPage > progress_.pageCount) return RunEnd::kPastLastPage;
  return RunEnd::kCompleted;
}

RunEnd Run::ExtractPage() {
  view_.OnPageStarted(progress_);
  std::optional<ArrivedPage> arrived = FetchPage(progress_.page);
  if (!arrived) return RunEnd::kStopped;
  if (arrived->outcome.blocked || arrived->outcome.failed) {
    EndPage(arrived->outcome);
    return arrived->outcome.blocked ? RunEnd::kBlocked : RunEnd::kCompleted;
  }
  // Every page takes one path (page_slices.h); the first one gives the
  // forum's totals before its names.
  RunEnd countEnd = RunEnd::kCompleted;
  if (progress_.page == 1) countEnd = TakeForumPageCount(TotalsPart(arrived->body));
  // The names are picked out while the next page's request runs.
  if (MaySendNextEarly(arrived->body.size())) next_ = SendRequest(progress_.page + 1);
  const PageNames names = AppendPageInSlices(view_, std::move(arrived->body), arrived->headerBlock,
                                             kSliceBytes, progress_.page);
  progress_.namesSoFar += names.count;
  if (names.stopped) return RunEnd::kStopped;
  progress_.namesOnPage = names.count;
  PageOutcome outcome = arrived->outcome;
  if (names.unreadFrom) {
    // The names before the point where the engine gave up stand.
    outcome = PageOutcome::Failed(PageFailure::kPatternLimit, outcome.httpStatus);
    outcome.unreadFrom = *names.unreadFrom;
  } else {
    progress_.sameAsPage = repeats_.Record(progress_.page, names.count, names.hash);
    if (names.count == 0) progress_.pagesWithoutMembers.push_back(progress_.page);
  }
  const bool repeatEnds = settings_.stopAtRepeat && progress_.sameAsPage != 0;
  EndPage(outcome);
  if (countEnd != RunEnd::kCompleted) return countEnd;
  return repeatEnds ? RunEnd::kStoppedAtRepeat : RunEnd::kCompleted;
}

std::optional<ArrivedPage> Run::FetchPage(std::int64_t page) {
  const RetryRules rules{std::max(settings_.retries, 0) + 1, settings_.firstRetryWaitMs,
                         LongestPauseMs(settings_.firstBlockWaitMs), waits_.waitOut()};
  bool pacedAlready = false;
  int blockPauses = 0;
  bool slowed = false;  // after a block waited out, once
  for (int attempt = 1;; ++attempt) {
    std::optional<ArrivedPage> arrived = AwaitTry(page, pacedAlready);
    if (!arrived) return arrived;
    pacedAlready = true;
    if (arrived->outcome.blocked && blockPauses < settings_.blockTries && waits_.waitOut()) {
      const RunPause pause = MakePause(PauseReason::kBlocked, page, ++blockPauses,
                                       settings_.blockTries, settings_.firstBlockWaitMs);
      if (!PauseRun(view_, progress_, pause)) return std::nullopt;
      attempt = 0;  // the page's tries begin again
      continue;
    }
    if (blockPauses > 0 && !arrived->outcome.blocked && !slowed) {
      slowed = true;
      view_.OnRunSlowed(progress_, pacing_.SlowDown());
    }
    const RetryPlan plan = PlanRetry(arrived->outcome, arrived->headerBlock, rules, attempt + 1,
                                     pacing_.NextPauseMs(), WallClockMs() / 1000);
    if (!plan.retry) {
      arrived->outcome.waitAskedSeconds = plan.waitAskedSeconds;
      NoteFetchedPage(streak_, progress_, page, arrived->outcome);
      return arrived;
    }
    const PageRetry retry{arrived->outcome, attempt + 1, rules.tries, plan.waitMs};
    view_.OnPageRetrying(progress_, retry);
    if (!PauseWithEvents(retry.waitMs, [this] { return view_.ShouldStop(); })) return std::nullopt;
  }
}

std::optional<ArrivedPage> Run::AwaitTry(std::int64_t page, bool pacedAlready) {
  std::unique_ptr<PageRequest> request = std::move(next_);
  if (request == nullptr) request = SendRequest(page, pacedAlready);
  if (request == nullptr) return std::nullopt;
  FetchResult fetched = request->fetch->Wait();
  if (view_.ShouldStop()) return std::nullopt;
  const PageOutcome outcome = PageOutcomeOf(fetched, request->url);
  return ArrivedPage{outcome, std::move(fetched.body), std::move(request->headerBlock)};
}

std::unique_ptr<PageRequest> Run::SendRequest(std::int64_t page, bool pacedAlready) {
  if (requestSent_ && !pacedAlready &&
      !PauseWithEvents(pacing_.NextPauseMs(), [this] { return view_.ShouldStop(); }))
    return nullptr;
  auto request = std::make_unique<PageRequest>();
  request->url = urls_.For(view_.ForumName(), page);
  if (view_.ShouldStop()) return nullptr;
  FetchOptions options;
  options.timeoutSeconds = settings_.pageTimeoutSeconds;
  options.proxy = settings_.proxy;
  options.returnedHeaders = &request->headerBlock;
  options.abandonWhen = [this] {
    return view_.ShouldStop();
  };
  Text url = request->url;
  request->fetch = std::make_unique<PendingFetch>(url, std::move(options));
  requestSent_ = true;
  return request;
}

bool Run::MaySendNextEarly(std::size_t pageBytes) const {
  return PageCountKnown() && progress_.page < progress_.pageCount && pageBytes <= kSliceBytes &&
         !settings_.stopAtRepeat && pacing_.DelayMs() <= 0;
}

void Run::EndPage(const PageOutcome& outcome) {
  if (outcome.failed) {
    progress_.failedPages.push_back(progress_.page);
    if (!progress_.firstFailure) progress_.firstFailure = FailedPage{progress_.page, outcome};
  } else if (!outcome.blocked && progress_.lastCompletePage == progress_.page - 1) {
    progress_.lastCompletePage = progress_.page;
  }
  view_.OnPageEnded(progress_, outcome);
  progress_.namesOnPage = 0;
  progress_.sameAsPage = 0;
}

}  // namespace

Text MemberPageUrl(const std::string& forumHost, std::string_view forumName, std::int64_t page) {
  return MemberPageUrlStart(forumHost, UrlEncode(forumName)) + NumberToText(page);
}

RunEnd RunExtraction(RunView& view, const RunSettings& settings) {
  return Run(view, settings).Go();
}

}  // namespace velkaro
