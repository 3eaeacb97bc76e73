#include "cli/command_line_view.h"

#include <unistd.h>

namespace velkaro {
namespace {

constexpr char kClearToLineEnd[] = "\x1b[K";

// "1 page", "2 pages".
Text Counted(std::int64_t count, const char* one, const char* many) {
  return Concat({NumberToText(count), " ", count == 1 ? one : many});
}

Text Names(std::int64_t count) {
  return Counted(count, "name", "names");
}

Text ProgressText(const RunProgress& progress) {
  return Concat({"page ", NumberToText(progress.page), "/", NumberToText(progress.pageCount), ", ",
                 Names(progress.namesSoFar), ", ",
                 NumberToText(static_cast<std::int64_t>(progress.failedPages.size())), " failed"});
}

Text FailedPagesText(const RunProgress& progress) {
  return progress.failedPages.empty() ? Text()
                                      : "; failed pages: " + PageListText(progress.failedPages);
}

Text SummaryText(const RunProgress& progress, bool stopped) {
  const Text names = Names(progress.namesSoFar);
  const Text count = NumberToText(progress.pageCount);
  if (stopped)
    return Concat({"velkaro: stopped during page ", NumberToText(progress.page), " of ", count,
                   "; ", names, " from the pages before it kept"});
  return Concat({"velkaro: ", Counted(progress.pageCount, "page", "pages"), ", ", names,
                 FailedPagesText(progress)});
}

// The summary of a run ended by --stop-at-repeat.
Text RepeatStopText(const RunProgress& progress, std::int64_t page, std::int64_t sameAsPage) {
  return Concat({"velkaro: stopped at page ", NumberToText(page), " of ",
                 NumberToText(progress.pageCount), ", the same as page ", NumberToText(sameAsPage),
                 " (--stop-at-repeat); ", Names(progress.namesSoFar), FailedPagesText(progress)});
}

// "page 7: connection refused"
Text FailedPageText(std::int64_t page, const PageOutcome& outcome) {
  return Concat({"velkaro: page ", NumberToText(page), ": ", FailureText(outcome)});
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
  ShowProgress(progress);
}

void CommandLineView::OnPageEnded(const RunProgress& progress, const PageOutcome& outcome) {
  last_ = progress;
  if (outcome.failed) PrintLine(FailedPageText(progress.page, outcome));
  if (progress.sameAsPage != 0) {
    PrintNotice(RepeatText(progress.page, progress.sameAsPage));
    lastRepeat_ = Repeat{progress.page, progress.sameAsPage};
  }
  ShowProgress(progress);
}

void CommandLineView::OnRunEnded(const RunProgress& progress, RunEnd end) {
  last_ = progress;
  stopped_ = end == RunEnd::kStopped;
  Text summary = end == RunEnd::kStoppedAtRepeat
                     ? RepeatStopText(progress, lastRepeat_.page, lastRepeat_.sameAsPage)
                     : SummaryText(progress, stopped_);
  summary += LeaveFileIfNothingCame(progress);
  PrintNotice(summary);
}

// Output and notices: a run that brought no names because pages failed
// keeps the output file as it was; --quiet keeps only the failures.
Text CommandLineView::LeaveFileIfNothingCame(const RunProgress& progress) {
  if (progress.namesSoFar != 0 || progress.failedPages.empty()) return {};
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
