#include "run/extraction_run.h"

#include <algorithm>
#include <memory>

#include "platform/event_pump.h"
#include "regex/regex_object.h"
#include "run/member_lines.h"
#include "run/member_pattern.h"
#include "run/page_charset.h"
#include "run/page_repeats.h"
#include "text/code_pages.h"
#include "text/url_encode.h"
#include "web/fetch_url.h"

namespace velkaro {
namespace {

constexpr char kLineBreak[] = "\r\n";
constexpr char kAtSign[] = "@";
constexpr char kNameSeparator[] = "  ";

// A member page is about 130 KB. On a page many times that size each step
// after the fetch (conversion, search, decoration) takes long enough to be
// felt, so the thread's events flow between the steps, as during the fetch.
constexpr std::size_t kLargePageBytes = 4 << 20;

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

// A refused or reset exchange and an empty body give no body; a time-out
// gives the time-out message in its place.
bool IsFailedBody(const Bytes& body) {
  return body.empty() || body == TimeoutMessage();
}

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

// Between two steps of a large page: lets waiting events in; false when the
// view says stop meanwhile (the page is then abandoned, as during its fetch).
bool LetEventsIn(const RunView& view, std::size_t pageBytes) {
  if (pageBytes < kLargePageBytes) return true;
  PumpEvents();
  return !view.ShouldStop();
}

// The hash of the last search's names, for telling repeated pages apart.
std::uint64_t PageNamesHash(const RegexObject& regex) {
  NamesHash hash;
  for (int j = 1; j <= regex.MatchCount(); ++j) hash.Add(regex.SubMatchText(j, kMemberNameGroup));
  return hash.Value();
}

// A page's request, sent and not yet waited for.
struct PageRequest {
  Text headerBlock;  // filled in when the fetch finishes
  std::unique_ptr<PendingFetch> fetch;
};

// Reads the forum name and sends the request for `page`; null when the view
// says stop first (building the URL lets events in).
std::unique_ptr<PageRequest> SendPageRequest(RunView& view, const RunSettings& settings,
                                             MemberPageUrls& urls, std::int64_t page) {
  Text url = urls.For(view.ForumName(), page);
  if (view.ShouldStop()) return nullptr;
  auto request = std::make_unique<PageRequest>();
  FetchOptions options;
  options.timeoutSeconds = settings.pageTimeoutSeconds;
  options.returnedHeaders = &request->headerBlock;
  options.abandonWhen = [&view] {
    return view.ShouldStop();
  };
  request->fetch = std::make_unique<PendingFetch>(url, std::move(options));
  return request;
}

// Whether the next page may be asked for before this one's names are picked
// out: only when nothing between the two requests can end the run except
// an event, which cannot arrive meanwhile. A large page lets events in
// between its steps, and a view may stop of itself when a page ends.
bool MaySendNextEarly(const RunView& view, const RunProgress& progress, std::size_t pageBytes) {
  return progress.page < progress.pageCount && pageBytes < kLargePageBytes &&
         !view.MayStopAtPageEnd();
}

// Fetches one page and appends its names; false once the view says stop.
// `next` holds the request for this page when it was sent early, and
// receives the next page's when that one is sent early.
bool ExtractPage(RunView& view, const RunSettings& settings, MemberPageUrls& urls,
                 RegexObject& regex, PageRepeats& repeats, RunProgress& progress,
                 std::unique_ptr<PageRequest>& next) {
  view.OnPageStarted(progress);
  std::unique_ptr<PageRequest> request = std::move(next);
  if (request == nullptr) request = SendPageRequest(view, settings, urls, progress.page);
  if (request == nullptr) return false;
  Bytes body = request->fetch->Finish();
  if (view.ShouldStop()) return false;
  const std::size_t bodyBytes = body.size();
  // The names are picked out while the next page's request runs.
  if (MaySendNextEarly(view, progress, bodyBytes))
    next = SendPageRequest(view, settings, urls, progress.page + 1);
  const PageOutcome outcome = IsFailedBody(body) ? PageOutcome::kFailed : PageOutcome::kFetched;
  const Text page = PageText(std::move(body), request->headerBlock);
  if (!LetEventsIn(view, bodyBytes)) return false;
  regex.Search(kMemberPattern, MemberLines(page), std::nullopt, std::nullopt, true);
  if (!LetEventsIn(view, bodyBytes)) return false;
  progress.namesOnPage = AppendNames(view, regex);
  progress.namesSoFar += progress.namesOnPage;
  if (outcome == PageOutcome::kFailed) progress.failedPages.push_back(progress.page);
  progress.sameAsPage = repeats.Record(progress.page, progress.namesOnPage, PageNamesHash(regex));
  view.OnPageEnded(progress, outcome);
  progress.namesOnPage = 0;
  progress.sameAsPage = 0;
  return true;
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
  MemberPageUrls urls(settings.forumHost);
  RegexObject regex;
  PageRepeats repeats;
  int pageCount = 0;
  settings.askPageCount(pageCount);
  RunProgress progress;
  progress.pageCount = pageCount;
  view.OnRunStarted(progress);
  RunEnd end = RunEnd::kCompleted;
  std::unique_ptr<PageRequest> next;  // a stop abandons it
  // A 64-bit page number: the loop ends even for a count of 2147483647.
  for (std::int64_t page = 1; page <= pageCount; ++page) {
    progress.page = page;
    // A view may also say stop once a page has ended (at a repeated page, say).
    if (!ExtractPage(view, settings, urls, regex, repeats, progress, next) ||
        (page < pageCount && view.ShouldStop())) {
      next.reset();  // abandons a request sent early
      end = RunEnd::kStopped;
      break;
    }
  }
  view.OnRunEnded(progress, end);
  return end;
}

}  // namespace velkaro
