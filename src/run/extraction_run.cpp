#include "run/extraction_run.h"

#include "platform/event_pump.h"
#include "regex/regex_object.h"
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
// says it is UTF-8.
Text PageText(const Bytes& body, const Text& headerBlock) {
  Text page = BytesToText(body);
  return DeclaresUtf8(headerBlock, page) ? Utf8ToGbk(page) : page;
}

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

// Fetches one page and appends its names; false once the view says stop.
bool ExtractPage(RunView& view, const RunSettings& settings, RegexObject& regex,
                 PageRepeats& repeats, RunProgress& progress) {
  view.OnPageStarted(progress);
  Text url = MemberPageUrl(settings.forumHost, view.ForumName(), progress.page);
  if (view.ShouldStop()) return false;
  Text headerBlock;
  FetchOptions options;
  options.timeoutSeconds = settings.pageTimeoutSeconds;
  options.returnedHeaders = &headerBlock;
  options.abandonWhen = [&view] {
    return view.ShouldStop();
  };
  const Bytes body = FetchUrl(url, options);
  if (view.ShouldStop()) return false;
  const Text page = PageText(body, headerBlock);
  if (!LetEventsIn(view, body.size())) return false;
  regex.Search(kMemberPattern, page, std::nullopt, std::nullopt, true);
  if (!LetEventsIn(view, body.size())) return false;
  progress.namesOnPage = AppendNames(view, regex);
  progress.namesSoFar += progress.namesOnPage;
  const PageOutcome outcome = IsFailedBody(body) ? PageOutcome::kFailed : PageOutcome::kFetched;
  if (outcome == PageOutcome::kFailed) progress.failedPages.push_back(progress.page);
  progress.sameAsPage = repeats.Record(progress.page, progress.namesOnPage, PageNamesHash(regex));
  view.OnPageEnded(progress, outcome);
  progress.namesOnPage = 0;
  progress.sameAsPage = 0;
  return true;
}

}  // namespace

Text MemberPageUrl(const std::string& forumHost, std::string_view forumName, std::int64_t page) {
  return Concat({"http://", forumHost, "/f/like/furank?kw=", UrlEncode(forumName),
                 "&pn=", NumberToText(page)});
}

Text DecoratedName(Text name, bool lineBreak, bool atSign) {
  if (lineBreak) name += kLineBreak;
  if (atSign) name = Concat({kAtSign, name});
  return name += kNameSeparator;
}

RunEnd RunExtraction(RunView& view, const RunSettings& settings) {
  RegexObject regex;
  PageRepeats repeats;
  int pageCount = 0;
  settings.askPageCount(pageCount);
  RunProgress progress;
  progress.pageCount = pageCount;
  view.OnRunStarted(progress);
  RunEnd end = RunEnd::kCompleted;
  // A 64-bit page number: the loop ends even for a count of 2147483647.
  for (std::int64_t page = 1; page <= pageCount; ++page) {
    progress.page = page;
    // A view may also say stop once a page has ended (at a repeated page, say).
    if (!ExtractPage(view, settings, regex, repeats, progress) ||
        (page < pageCount && view.ShouldStop())) {
      end = RunEnd::kStopped;
      break;
    }
  }
  view.OnRunEnded(progress, end);
  return end;
}

}  // namespace velkaro
