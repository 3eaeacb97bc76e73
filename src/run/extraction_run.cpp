#include "run/extraction_run.h"

#include <algorithm>
#include <memory>

#include "regex/regex_object.h"
#include "run/member_lines.h"
#include "run/member_pattern.h"
#include "run/page_charset.h"
#include "run/page_repeats.h"
#include "run/page_slices.h"
#include "text/code_pages.h"
#include "text/url_encode.h"
#include "web/fetch_outcome.h"
#include "web/fetch_url.h"

namespace velkaro {
namespace {

constexpr char kLineBreak[] = "\r\n";
constexpr char kAtSign[] = "@";
constexpr char kNameSeparator[] = "  ";

// A member page is about 130 KB. On a page many times that size each step
// after the fetch (conversion, search, decoration) takes long enough to be
// felt, so the page goes in slices with the thread's events flowing between
// them, as during the fetch (page_slices.h).
constexpr std::size_t kLargePageBytes = 4 << 20;

// HTTP statuses from here on say the server could not or would not serve
// the page.
constexpr int kFirstErrorStatus = 400;

// The page as GBK text: cut at its first zero byte, and converted when it
// says it is UTF-8. Takes the body over rather than copying it.
Text PageText(Bytes body, const Text& headerBlock) {
  Text page = std::move(body);
  page.resize(std::min(page.size(), page.find('\0')));
  if (DeclaresUtf8(headerBlock, page)) return Utf8ToGbk(page);
  return page;  // moved, where the two arms of a ?: would copy it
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

// Decorates the names of the last search and appends them as one text;
// returns how many. Nothing between two names lets events in, so the
// options cannot change there unless the view changes them itself; they
// are still read per name. One append keeps a page of a million names
// from holding the thread for seconds.
int AppendNames(RunView& view, const RegexObject& regex) {
  const int count = regex.MatchCount();
  if (count == 0) return 0;
  Text names;
  for (int j = 1; j <= count; ++j) {
    const bool lineBreak = view.IsOptionOn(NameOption::kLineBreak);
    const bool atSign = view.IsOptionOn(NameOption::kAtSign);
    names += DecoratedName(regex.SubMatchText(j, kMemberNameGroup), lineBreak, atSign);
  }
  view.AppendText(names);
  return count;
}

// The hash of the last search's names, for telling repeated pages apart.
std::uint64_t PageNamesHash(const RegexObject& regex) {
  NamesHash hash;
  for (int j = 1; j <= regex.MatchCount(); ++j) hash.Add(regex.SubMatchText(j, kMemberNameGroup));
  return hash.Value();
}

PageFailure FailureOf(FailReason reason) {
  switch (reason) {
    case FailReason::kBadUrl: return PageFailure::kBadUrl;
    case FailReason::kHostNotFound: return PageFailure::kHostNotFound;
    case FailReason::kRefused: return PageFailure::kRefused;
    case FailReason::kReset: return PageFailure::kReset;
    case FailReason::kTls: return PageFailure::kTls;
    case FailReason::kCutShort: return PageFailure::kCutShort;
    case FailReason::kOverCap: return PageFailure::kOverCap;
    case FailReason::kHttpsToHttp: return PageFailure::kHttpsToHttp;
    case FailReason::kTooManyRedirects: return PageFailure::kTooManyRedirects;
    case FailReason::kNone:
    case FailReason::kOther: break;
  }
  return PageFailure::kOther;
}

// How a page ended, from how its exchange ended and what it brought. An
// error status or an empty body is a failed page, whatever the transfer.
PageOutcome PageOutcomeOf(const FetchResult& fetched) {
  const FetchOutcome& outcome = fetched.outcome;
  switch (outcome.end) {
    case FetchEnd::kTimedOut:
      return PageOutcome::Failed(PageFailure::kTimedOut);
    case FetchEnd::kFailed:
    case FetchEnd::kAbandoned:
      return PageOutcome::Failed(FailureOf(outcome.reason), outcome.httpStatus);
    case FetchEnd::kFetched:
      break;
  }
  if (outcome.httpStatus >= kFirstErrorStatus)
    return PageOutcome::Failed(PageFailure::kHttpStatus, outcome.httpStatus);
  if (fetched.body.empty()) return PageOutcome::Failed(PageFailure::kEmptyBody, outcome.httpStatus);
  return PageOutcome::Fetched(outcome.httpStatus);
}

// A page's request, sent and not yet waited for.
struct PageRequest {
  Text headerBlock;  // filled in when the fetch finishes
  std::unique_ptr<PendingFetch> fetch;
};

// One run over one view: the pages from 1 to the count, in order.
class Run {
 public:
  Run(RunView& view, const RunSettings& settings)
      : view_(view), settings_(settings), urls_(settings.forumHost) {}

  RunEnd Go();

 private:
  // Fetches the current page and appends its names; kStopped once the view
  // says stop.
  RunEnd ExtractPage();
  // Reads the forum name and sends the request for `page`; null when the
  // view says stop first (building the URL lets events in).
  std::unique_ptr<PageRequest> SendRequest(std::int64_t page);
  // Whether the next page may be asked for before this one's names are
  // picked out: only when nothing between the two requests can end the run
  // except an event, which cannot arrive meanwhile. A large page lets
  // events in between its steps, and a run that stops at a repeated page
  // may end when this page ends.
  bool MaySendNextEarly(std::size_t pageBytes) const;
  void EndPage(const PageOutcome& outcome);

  RunView& view_;
  const RunSettings& settings_;
  MemberPageUrls urls_;
  RegexObject regex_;
  PageRepeats repeats_;
  RunProgress progress_;
  std::unique_ptr<PageRequest> next_;  // sent early; a stop abandons it
};

RunEnd Run::Go() {
  int pageCount = 0;
  settings_.askPageCount(pageCount);
  progress_.pageCount = pageCount;
  view_.OnRunStarted(progress_);
  RunEnd end = RunEnd::kCompleted;
  // A 64-bit page number: the loop ends even for a count of 2147483647.
  for (std::int64_t page = 1; page <= pageCount; ++page) {
    progress_.page = page;
    end = ExtractPage();
    if (end == RunEnd::kCompleted && page < pageCount && view_.ShouldStop()) end = RunEnd::kStopped;
    if (end != RunEnd::kCompleted) break;
  }
  next_.reset();  // abandons a request sent early
  view_.OnRunEnded(progress_, end);
  return end;
}

RunEnd Run::ExtractPage() {
  view_.OnPageStarted(progress_);
  std::unique_ptr<PageRequest> request = std::move(next_);
  if (request == nullptr) request = SendRequest(progress_.page);
  if (request == nullptr) return RunEnd::kStopped;
  FetchResult fetched = request->fetch->Wait();
  if (view_.ShouldStop()) return RunEnd::kStopped;
  const std::size_t bodyBytes = fetched.body.size();
  // The names are picked out while the next page's request runs.
  if (MaySendNextEarly(bodyBytes)) next_ = SendRequest(progress_.page + 1);
  const PageOutcome outcome = PageOutcomeOf(fetched);
  if (outcome.failed) {
    EndPage(outcome);
    return RunEnd::kCompleted;
  }
  // A large page goes in slices with events in between (page_slices.h): a
  // stop there keeps the names of the slices appended before it.
  PageNames names;
  if (bodyBytes >= kLargePageBytes) {
    names = AppendPageInSlices(view_, std::move(fetched.body), request->headerBlock);
  } else {
    const Text page = PageText(std::move(fetched.body), request->headerBlock);
    SearchForMembers(regex_, MemberLines(page));
    names = {AppendNames(view_, regex_), PageNamesHash(regex_)};
  }
  progress_.namesSoFar += names.count;
  if (names.stopped) return RunEnd::kStopped;
  progress_.namesOnPage = names.count;
  progress_.sameAsPage = repeats_.Record(progress_.page, names.count, names.hash);
  const bool repeatEnds = settings_.stopAtRepeat && progress_.sameAsPage != 0;
  EndPage(outcome);
  return repeatEnds ? RunEnd::kStoppedAtRepeat : RunEnd::kCompleted;
}

std::unique_ptr<PageRequest> Run::SendRequest(std::int64_t page) {
  Text url = urls_.For(view_.ForumName(), page);
  if (view_.ShouldStop()) return nullptr;
  auto request = std::make_unique<PageRequest>();
  FetchOptions options;
  options.timeoutSeconds = settings_.pageTimeoutSeconds;
  options.returnedHeaders = &request->headerBlock;
  options.abandonWhen = [this] {
    return view_.ShouldStop();
  };
  request->fetch = std::make_unique<PendingFetch>(url, std::move(options));
  return request;
}

bool Run::MaySendNextEarly(std::size_t pageBytes) const {
  return progress_.page < progress_.pageCount && pageBytes < kLargePageBytes &&
         !settings_.stopAtRepeat;
}

void Run::EndPage(const PageOutcome& outcome) {
  if (outcome.failed) {
    progress_.failedPages.push_back(progress_.page);
    if (!progress_.firstFailure) progress_.firstFailure = FailedPage{progress_.page, outcome};
  }
  view_.OnPageEnded(progress_, outcome);
  progress_.namesOnPage = 0;
  progress_.sameAsPage = 0;
}

}  // namespace

Text MemberPageUrl(const std::string& forumHost, std::string_view forumName, std::int64_t page) {
  return MemberPageUrlStart(forumHost, UrlEncode(forumName)) + NumberToText(page);
}

Text DecoratedName(Text name, bool lineBreak, bool atSign) {
  if (lineBreak) name += kLineBreak;
  if (atSign) name = Concat({kAtSign, name});
  return name += kNameSeparator;
}

RunEnd RunExtraction(RunView& view, const RunSettings& settings) {
  return Run(view, settings).Go();
}

}  // namespace velkaro
