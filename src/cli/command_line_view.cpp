#include "cli/command_line_view.h"

#include <unistd.h>

#include <algorithm>

#include "regex/regex_engine.h"

namespace velkaro {
namespace {

constexpr char kClearToLineEnd[] = "\x1b[K";

// "1 page", "2 pages".
Text Counted(std::int64_t count, const char* one, const char* many) {
  return Concat({NumberToText(count), " ", count == 1 ? one : many});
}

// "10 000 000": a figure with its thousands apart.
Text StepsText(std::int64_t steps) {
  Text digits = NumberToText(steps);
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, " ");
  return digits;
}

Text Names(std::int64_t count) {
  return Counted(count, "name", "names");
}

// The last page as the run knows it: "?" while the forum has not said.
Text LastPageText(const RunProgress& progress) {
  return progress.pageCount > 0 ? NumberToText(progress.pageCount) : Text("?");
}

Text ProgressText(const RunProgress& progress) {
  return Concat({"page ", NumberToText(progress.page), "/", LastPageText(progress), ", ",
                 Names(progress.namesSoFar), ", ",
                 NumberToText(static_cast<std::int64_t>(progress.failedPages.size())), " failed"});
}

Text FailedPagesText(const RunProgress& progress) {
  return progress.failedPages.empty() ? Text()
                                      : "; failed pages: " + PageListText(progress.failedPages);
}

// "; complete through page 6": the last page up to which every name of the
// run is in the output, for a run that did not read every page whole.
Text CompleteText(const RunProgress& progress) {
  if (progress.lastCompletePage < progress.firstPage) return "; no page complete";
  return "; complete through page " + NumberToText(progress.lastCompletePage);
}

// The pages a run that read to its end asked for.
std::int64_t PagesRead(const RunProgress& progress) {
  return std::max<std::int64_t>(progress.pageCount - progress.firstPage + 1, 0);
}

// "; 2 pages had no members": fetched member pages that listed nobody.
Text EmptyPagesText(const RunProgress& progress) {
  const auto count = static_cast<std::int64_t>(progress.pagesWithoutMembers.size());
  if (count == 0) return {};
  return Concat({"; ", NumberToText(count), count == 1 ? " page had" : " pages had", " no members"});
}

Text SummaryText(const RunProgress& progress, RunEnd end, bool pageInFlight) {
  const Text names = Names(progress.namesSoFar) + EmptyPagesText(progress);
  const Text at = Concat({NumberToText(progress.page), " of ", LastPageText(progress)});
  switch (end) {
    case RunEnd::kStopped:
      return Concat({"velkaro: stopped ", pageInFlight ? "during" : "after", " page ", at, "; ",
                     names, FailedPagesText(progress), CompleteText(progress)});
    case RunEnd::kBlocked:
      return Concat({"velkaro: blocked at page ", at, "; ", names, FailedPagesText(progress),
                     CompleteText(progress)});
    default:
      break;
  }
  const Text complete = progress.failedPages.empty() ? Text() : CompleteText(progress);
  return Concat({"velkaro: ", Counted(PagesRead(progress), "page", "pages"), ", ", names,
                 FailedPagesText(progress), complete});
}

// Why the run asked for nothing more, when the forum's count was wanted.
Text PageCountText(const RunProgress& progress, RunEnd end) {
  if (end == RunEnd::kPastLastPage)
    return Concat({"velkaro: the forum has ", NumberToText(*progress.forumPageCount),
                   " pages; --from-page ", NumberToText(progress.firstPage),
                   " lies past its last page"});
  return "velkaro: the forum's first page gives no page count (no total_page, total_num or "
         "member count): give --pages N";
}

// The line that says the forum wants a person, and how to go on later: from
// the blocked page, or, when page 1 was read only for the forum's count,
// from the run's own first page, so that no page comes twice.
Text BlockText(const RunProgress& progress, bool toFile) {
  const Text page = NumberToText(progress.page);
  const Text from = NumberToText(std::max(progress.page, progress.firstPage));
  return Concat({"velkaro: page ", page,
                 ": the forum asked for a verification (安全验证) instead of the page, so the run "
                 "stopped there; wait a while (minutes to hours), then continue with --from-page ",
                 from, toFile ? " --append" : ""});
}

// "page 7: HTTP 500; try 2 of 3 in 1 s"
Text RetryText(std::int64_t page, const PageRetry& retry) {
  const std::int64_t seconds = (retry.waitMs + 999) / 1000;
  return Concat({"velkaro: page ", NumberToText(page), ": ", FailureText(retry.failure), "; try ",
                 NumberToText(retry.nextTry), " of ", NumberToText(retry.tries), " in ",
                 NumberToText(seconds), " s"});
}

// The summary of a run ended by --stop-at-repeat.
Text RepeatStopText(const RunProgress& progress, std::int64_t page, std::int64_t sameAsPage) {
  return Concat({"velkaro: stopped at page ", NumberToText(page), " of ",
                 NumberToText(progress.pageCount), ", the same as page ", NumberToText(sameAsPage),
                 " (--stop-at-repeat); ", Names(progress.namesSoFar), EmptyPagesText(progress),
                 FailedPagesText(progress)});
}

// "page 7: connection refused"
Text FailedPageText(std::int64_t page, const PageOutcome& outcome) {
  return Concat({"velkaro: page ", NumberToText(page), ": ", FailureText(outcome)});
}

Text EmptyPageText(std::int64_t page) {
  return Concat({"velkaro: page ", NumberToText(page), ": no members on the page"});
}

Text RepeatText(std::int64_t page, std::int64_t sameAsPage) {
  return Concat({"velkaro: page ", NumberToText(page), " lists the same names as page ",
                 NumberToText(sameAsPage)});
}

}  // namespace

CommandLineView::CommandLineView(const CommandLineOptions& options, NameOutput& output,
                                 std::function<bool()> stopRequested, std::FILE* progress)
    : options_(options),
      output_(output),
      stopRequested_(std::move(stopRequested)),
      progress_(progress),
      terminal_(isatty(fileno(progress)) == 1) {}

bool CommandLineView::IsOptionOn(NameOption option) const {
  return option == NameOption::kLineBreak ? options_.lineBreak : options_.atSign;
}

void CommandLineView::AppendText(const Text& text) {
  if (!output_.Write(text)) wroteEverything_ = false;
}

void CommandLineView::OnPageStarted(const RunProgress& progress) {
  last_ = progress;
  pageInFlight_ = true;
  ShowProgress(progress);
}

void CommandLineView::OnPageEnded(const RunProgress& progress, const PageOutcome& outcome) {
  last_ = progress;
  pageInFlight_ = false;
  if (outcome.failed) PrintLine(FailedPageText(progress.page, outcome));
  if (!progress.pagesWithoutMembers.empty() && progress.pagesWithoutMembers.back() == progress.page)
    PrintNotice(EmptyPageText(progress.page));
  if (progress.sameAsPage != 0) {
    PrintNotice(RepeatText(progress.page, progress.sameAsPage));
    lastRepeat_ = Repeat{progress.page, progress.sameAsPage};
  }
  ShowProgress(progress);
}

void CommandLineView::OnPageRetrying(const RunProgress& progress, const PageRetry& retry) {
  PrintNotice(RetryText(progress.page, retry));
}

void CommandLineView::OnRunEnded(const RunProgress& progress, RunEnd end) {
  last_ = progress;
  stopped_ = end == RunEnd::kStopped;
  Text summary;
  switch (end) {
    case RunEnd::kStoppedAtRepeat:
      summary = RepeatStopText(progress, lastRepeat_.page, lastRepeat_.sameAsPage);
      break;
    case RunEnd::kNoPageCount:
    case RunEnd::kPastLastPage:
      PrintLine(PageCountText(progress, end));
      return;
    case RunEnd::kBlocked:
      PrintLine(BlockText(progress, options_.outputFile.has_value()));
      [[fallthrough]];
    default:
      summary = SummaryText(progress, end, pageInFlight_);
      break;
  }
  summary += LeaveFileIfNothingCame(progress, end);
  PrintNotice(summary);
}

// Output and notices: a run that brought no names because pages failed or
// the forum blocked it keeps the output file as it was; --quiet keeps only
// the failures.
Text CommandLineView::LeaveFileIfNothingCame(const RunProgress& progress, RunEnd end) {
  if (progress.namesSoFar != 0 || (progress.failedPages.empty() && end != RunEnd::kBlocked))
    return {};
  const QString note = output_.LeaveUnchanged();
  return note.isEmpty() ? Text() : "; " + note.toLocal8Bit().toStdString();
}

void CommandLineView::PrintNotice(const Text& line) {
  if (!options_.quiet) PrintLine(line);
}

void CommandLineView::PrintLine(const Text& line) {
  if (terminal_) std::fprintf(progress_, "\r%s", kClearToLineEnd);
  std::fprintf(progress_, "%s\n", line.c_str());
  std::fflush(progress_);
}

void CommandLineView::ShowProgress(const RunProgress& progress) {
  // Only a terminal gets the updating line; a log gets the notices alone.
  if (!terminal_ || options_.quiet) return;
  std::fprintf(progress_, "\r%s%s", ProgressText(progress).c_str(), kClearToLineEnd);
  std::fflush(progress_);
}

Text FailureText(const PageOutcome& outcome) {
  switch (outcome.failure) {
    case PageFailure::kBadUrl: return "bad address";
    case PageFailure::kHostNotFound: return "host not found";
    case PageFailure::kRefused: return "connection refused";
    case PageFailure::kReset: return "connection reset";
    case PageFailure::kTls: return "secure connection failed";
    case PageFailure::kCutShort: return "cut short";
    case PageFailure::kOverCap: return "page too large";
    case PageFailure::kHttpsToHttp: return "redirected from https to http";
    case PageFailure::kTooManyRedirects: return "too many redirects";
    case PageFailure::kTimedOut: return "timed out";
    case PageFailure::kHttpStatus: return "HTTP " + NumberToText(outcome.httpStatus);
    case PageFailure::kEmptyBody: return "empty answer";
    case PageFailure::kRedirected: return "redirected to " + outcome.redirectedTo;
    case PageFailure::kRedirectWithoutAddress:
      return "HTTP " + NumberToText(outcome.httpStatus) + " redirect without an address";
    case PageFailure::kPatternLimit:
      return Concat({"the pattern gave up after ", StepsText(kRegexMatchLimit),
                     " steps; names after byte ", NumberToText(outcome.unreadFrom), " not read"});
    case PageFailure::kNone:
    case PageFailure::kOther: break;
  }
  return "failed";
}

Text PageListText(const std::vector<std::int64_t>& pages) {
  Text out;
  for (std::size_t i = 0; i < pages.size();) {
    std::size_t last = i;
    while (last + 1 < pages.size() && pages[last + 1] == pages[last] + 1) ++last;
    if (!out.empty()) out += ", ";
    out += NumberToText(pages[i]);
    if (last > i) {
      out += '-';
      out += NumberToText(pages[last]);
    }
    i = last + 1;
  }
  return out;
}

}  // namespace velkaro
