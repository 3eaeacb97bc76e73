#include "cli/command_line_view.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <ctime>

#include "platform/uptime.h"
#include "text/qstring_gbk.h"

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
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, 1, ' ');
  return digits;
}

Text Names(std::int64_t count) {
  return Counted(count, "name", "names");
}

// The last page as the run knows it: "?" while the forum has not said.
Text LastPageText(const RunProgress& progress) {
  return progress.pageCount > 0 ? NumberToText(progress.pageCount) : Text("?");
}

constexpr std::int64_t kMsPerSecond = 1000;
constexpr std::int64_t kMsPerMinute = 60 * kMsPerSecond;
constexpr std::int64_t kMinutesPerHour = 60;

// "23:41:07": the local clock time of `epochMs`.
Text ClockTime(std::int64_t epochMs) {
  const std::time_t at = static_cast<std::time_t>(epochMs / kMsPerSecond);
  std::tm parts{};
  localtime_r(&at, &parts);
  char text[16];
  std::strftime(text, sizeof text, "%H:%M:%S", &parts);
  return text;
}

// "18 pages/min", "2.5 pages/min".
Text PaceText(double pagesPerMinute) {
  char text[32];
  if (pagesPerMinute >= 10)
    std::snprintf(text, sizeof text, "%.0f pages/min", pagesPerMinute);
  else
    std::snprintf(text, sizeof text, "%.1f pages/min", pagesPerMinute);
  return text;
}

// "about 20 min left", "about 3 h 5 min left", "less than a minute left".
Text TimeLeftText(std::int64_t ms) {
  const std::int64_t minutes = (ms + kMsPerMinute / 2) / kMsPerMinute;
  if (minutes < 1) return "less than a minute left";
  if (minutes < kMinutesPerHour) return Concat({"about ", NumberToText(minutes), " min left"});
  return Concat({"about ", NumberToText(minutes / kMinutesPerHour), " h ",
                 NumberToText(minutes % kMinutesPerHour), " min left"});
}

// "2 s", "1.5 s".
Text SecondsText(std::int64_t ms) {
  if (ms % kMsPerSecond == 0) return NumberToText(ms / kMsPerSecond) + " s";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(ms) / kMsPerSecond);
  return text;
}

// "page 37/400 · 740 names · 2 failed · 18 pages/min · about 20 min left":
// the failed pages once there are some, the pace once it is known and the
// time left when the page count is known too.
Text ProgressText(const RunProgress& progress, const RunPace& pace) {
  Text text = Concat({"page ", NumberToText(progress.page), "/", LastPageText(progress), " · ",
                      Names(progress.namesSoFar)});
  if (!progress.failedPages.empty())
    text += Concat(
        {" · ", NumberToText(static_cast<std::int64_t>(progress.failedPages.size())), " failed"});
  if (const std::optional<double> perMinute = pace.PagesPerMinute()) {
    text += " · " + PaceText(*perMinute);
    if (progress.pageCount > 0)
      if (const auto ms = pace.MsLeft(progress.pageCount - progress.page))
        text += " · " + TimeLeftText(*ms);
  }
  return text;
}

// The first `columns` characters of a UTF-8 line whose characters each
// take one column, so that a redrawn line never wraps on a narrow terminal.
Text FitToColumns(Text line, int columns) {
  if (columns <= 0) return line;
  int seen = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const bool continuation = (static_cast<unsigned char>(line[i]) & 0xC0) == 0x80;
    if (!continuation && seen++ == columns) {
      line.resize(i);
      break;
    }
  }
  return line;
}

// The terminal's width in columns; 0 when it does not say.
int TerminalColumns(std::FILE* terminal) {
  winsize size{};
  if (ioctl(fileno(terminal), TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

// "page 41/400 · waiting for verification until 23:41:07".
Text PausedProgressText(const RunProgress& progress, const RunPause& pause) {
  const char* what = pause.reason == PauseReason::kBlocked ? "waiting for verification"
                                                           : "waiting for the forum to answer";
  return Concat({"page ", NumberToText(pause.page), "/", LastPageText(progress), " · ", what,
                 " until ", ClockTime(pause.resumeAtEpochMs)});
}

// Why a page failed, with the wait the server asked for when that was too
// long: "HTTP 429, asked to wait 7200 s".
Text ReasonText(const PageOutcome& outcome) {
  if (outcome.waitAskedSeconds <= 0) return FailureText(outcome);
  return Concat(
      {FailureText(outcome), ", asked to wait ", NumberToText(outcome.waitAskedSeconds), " s"});
}

// The first of the failed pages in a row that end at the progress's page.
std::int64_t FirstOfFailuresInARow(const RunProgress& progress) {
  const std::vector<std::int64_t>& failed = progress.failedPages;
  if (failed.empty() || failed.back() != progress.page) return progress.page;
  std::size_t first = failed.size() - 1;
  while (first > 0 && failed[first - 1] == failed[first] - 1) --first;
  return failed[first];
}

// Whether the failed pages in a row are page 1 asked again and again, for
// the forum's page count, which no later page can be read without.
bool FirstPageFailedInARow(const RunProgress& progress) {
  return progress.pageCount <= 0 && progress.lastFailure && progress.lastFailure->page == 1;
}

// "5 pages failed in a row", or "page 1 failed 5 times in a row".
Text FailuresInARowCount(const RunProgress& progress) {
  if (FirstPageFailedInARow(progress))
    return Concat({"page 1 failed ", NumberToText(progress.failuresInARow), " times in a row"});
  return Concat({NumberToText(progress.failuresInARow), " pages failed in a row"});
}

// "velkaro: page 41 asks for a verification; trying again at 23:41:07 (1 of 6)",
// or for failed pages in a row, which page is tried again when.
Text PauseText(const RunProgress& progress, const RunPause& pause) {
  const Text when = Concat({" at ", ClockTime(pause.resumeAtEpochMs), " (",
                            NumberToText(pause.pause), " of ", NumberToText(pause.pauses), ")"});
  if (pause.reason == PauseReason::kBlocked)
    return Concat({"velkaro: page ", NumberToText(pause.page),
                   " asks for a verification; trying again", when});
  Text last;
  if (progress.lastFailure)
    last = Concat({" (page ", NumberToText(progress.lastFailure->page), ": ",
                   ReasonText(progress.lastFailure->outcome), ")"});
  return Concat({"velkaro: ", FailuresInARowCount(progress), last, "; trying page ",
                 NumberToText(pause.page), " again", when});
}

// How to go on from page `from` later: with a database the same command
// continues the recorded crawl; else the options that add the rest without
// a page twice.
Text ContinueAdvice(std::int64_t from, const CommandLineOptions& options) {
  if (options.database) return "run the same command again: it continues the recorded crawl";
  return Concat(
      {"continue with --from-page ", NumberToText(from), options.outputFile ? " --append" : ""});
}

// The line that says failed pages in a row ended the run, and how to go on.
Text FailuresInARowText(const RunProgress& progress, const CommandLineOptions& options) {
  Text last;
  if (progress.lastFailure && FirstPageFailedInARow(progress))
    last = ", the last " + ReasonText(progress.lastFailure->outcome);
  else if (progress.lastFailure)
    last = Concat({", the last (page ", NumberToText(progress.lastFailure->page), ") ",
                   ReasonText(progress.lastFailure->outcome)});
  // Page 1 read only for the forum's count: the run's own first page is
  // where to go on, so that no page comes twice.
  const std::int64_t from = std::max(FirstOfFailuresInARow(progress), progress.firstPage);
  return Concat({"velkaro: ", FailuresInARowCount(progress), last,
                 ": the network or the forum seems down, so the run stopped there; later, ",
                 ContinueAdvice(from, options), " (or wait it out with --on-block wait)"});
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
  return Concat(
      {"; ", NumberToText(count), count == 1 ? " page had" : " pages had", " no members"});
}

// "5 failed pages in a row; ", or "it failed 5 times in a row; " for page 1.
Text FailuresInARowAfter(const RunProgress& progress) {
  const Text count = NumberToText(progress.failuresInARow);
  if (FirstPageFailedInARow(progress)) return Concat({"it failed ", count, " times in a row; "});
  return Concat({count, " failed pages in a row; "});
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
    case RunEnd::kFailuresInARow:
      return Concat({"velkaro: stopped at page ", at, " after ", FailuresInARowAfter(progress),
                     names, FailedPagesText(progress), CompleteText(progress)});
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
Text BlockText(const RunProgress& progress, const CommandLineOptions& options) {
  return Concat({"velkaro: page ", NumberToText(progress.page),
                 ": the forum asked for a verification (安全验证) instead of the page, so the run "
                 "stopped there; wait a while (minutes to hours), then ",
                 ContinueAdvice(std::max(progress.page, progress.firstPage), options)});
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
  return Concat({"velkaro: page ", NumberToText(page), ": ", ReasonText(outcome)});
}

Text EmptyPageText(std::int64_t page) {
  return Concat({"velkaro: page ", NumberToText(page), ": no members on the page"});
}

Text RepeatText(std::int64_t page, std::int64_t sameAsPage) {
  return Concat({"velkaro: page ", NumberToText(page), " lists the same names as page ",
                 NumberToText(sameAsPage)});
}

// Whether what the run wrote is not what it was asked for: it ended before
// its first name for any reason but having read every page (a failed page,
// a stop, a block), or could not know which pages to read (page 1's names
// without the count that says whether they are all). A run that read every
// page and found nobody wrote what the forum holds.
bool EndedWithoutTheNamesAskedFor(const RunProgress& progress, RunEnd end) {
  if (end == RunEnd::kNoPageCount || end == RunEnd::kPastLastPage) return true;
  if (progress.namesSoFar != 0) return false;
  return end != RunEnd::kCompleted || !progress.failedPages.empty();
}

// Whether the names go to standard output and that is the terminal
// `progress` shows: then names and the progress line would share a line.
bool NamesShareTheTerminal(const CommandLineOptions& options, std::FILE* progress) {
  if (options.noOutput) return false;
  if (options.outputFile &&
      *options.outputFile != QString::fromUtf16(NameOutput::kStandardOutputName))
    return false;
  struct stat names {};
  struct stat shown {};
  return isatty(STDOUT_FILENO) == 1 && isatty(fileno(progress)) == 1 &&
         fstat(STDOUT_FILENO, &names) == 0 && fstat(fileno(progress), &shown) == 0 &&
         names.st_rdev == shown.st_rdev;
}

}  // namespace

CommandLineView::CommandLineView(const CommandLineOptions& options, NameOutput& output,
                                 std::function<bool()> stopRequested, std::FILE* progress)
    : options_(options),
      output_(output),
      stopRequested_(std::move(stopRequested)),
      progress_(progress),
      namesOnTerminal_(NamesShareTheTerminal(options, progress)),
      forumNamed_(options.forumsFile.has_value()),
      terminal_(isatty(fileno(progress)) == 1 && !namesOnTerminal_) {}

bool CommandLineView::IsOptionOn(NameOption option) const {
  return option == NameOption::kLineBreak ? options_.lineBreak : options_.atSign;
}

void CommandLineView::AppendText(const Text& text) {
  if (!output_.Write(text)) wroteEverything_ = false;
  if (namesOnTerminal_ && !text.empty()) namesOnLine_ = true;
}

void CommandLineView::OnPageStarted(const RunProgress& progress) {
  last_ = progress;
  pageInFlight_ = true;
  ShowProgress(progress);
}

void CommandLineView::OnPageEnded(const RunProgress& progress, const PageOutcome& outcome) {
  last_ = progress;
  pageInFlight_ = false;
  pace_.PageEnded(UptimeMs());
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

void CommandLineView::OnRunPausing(const RunProgress& progress, const RunPause& pause) {
  pause_ = pause;
  PrintNotice(PauseText(progress, pause));
  ShowProgress(progress);
}

void CommandLineView::OnRunResumed(const RunProgress& progress) {
  pause_.reset();
  pace_.Restart();  // the pace of the pages, not of the wait
  ShowProgress(progress);
}

void CommandLineView::OnRunSlowed(const RunProgress& /*progress*/, std::int64_t delayMs) {
  PrintNotice(Concat({"velkaro: the forum asked to slow down; from now on ", SecondsText(delayMs),
                      " (give or take a quarter) pass before every request"}));
}

void CommandLineView::OnRunEnded(const RunProgress& progress, RunEnd end) {
  last_ = progress;
  pause_.reset();
  // A failed output ended the run: its reason is the run's last word.
  if (output_.Failed()) return;
  stopped_ = end == RunEnd::kStopped;
  Text summary;
  switch (end) {
    case RunEnd::kStoppedAtRepeat:
      summary = RepeatStopText(progress, lastRepeat_.page, lastRepeat_.sameAsPage);
      break;
    case RunEnd::kNoPageCount:
    case RunEnd::kPastLastPage:
      PrintLine(PageCountText(progress, end) + LeaveFileIfNothingCame(progress, end));
      return;
    case RunEnd::kFailuresInARow:
      PrintLine(FailuresInARowText(progress, options_));
      summary = SummaryText(progress, end, pageInFlight_);
      break;
    case RunEnd::kBlocked:
      PrintLine(BlockText(progress, options_));
      [[fallthrough]];
    default:
      summary = SummaryText(progress, end, pageInFlight_);
      break;
  }
  summary += LeaveFileIfNothingCame(progress, end);
  PrintNotice(summary);
}

// Output and notices: a run that ended before its first name, or without
// knowing its pages, keeps the output file as it was; --quiet keeps only
// the failures.
Text CommandLineView::LeaveFileIfNothingCame(const RunProgress& progress, RunEnd end) {
  if (!EndedWithoutTheNamesAskedFor(progress, end)) return {};
  const QString note = output_.LeaveUnchanged();
  return note.isEmpty() ? Text() : "; " + note.toLocal8Bit().toStdString();
}

void CommandLineView::PrintNotice(const Text& line) {
  if (!options_.quiet) PrintLine(line);
}

void CommandLineView::PrintLine(const Text& line) {
  if (terminal_) std::fprintf(progress_, "\r%s", kClearToLineEnd);
  // A line of its own, not glued to the names before it.
  if (namesOnLine_) std::fputc('\n', progress_);
  namesOnLine_ = false;
  std::fprintf(progress_, "%s\n", Named(line).c_str());
  std::fflush(progress_);
}

Text CommandLineView::Named(const Text& line) const {
  static constexpr std::string_view kProgram = "velkaro: ";
  if (!forumNamed_) return line;
  const QByteArray forum = GbkToQString(options_.forumName).toLocal8Bit();
  const std::string_view said =
      line.starts_with(kProgram) ? std::string_view(line).substr(kProgram.size()) : line;
  return Concat({kProgram, std::string_view(forum.constData(), forum.size()), ": ", said});
}

void CommandLineView::ShowProgress(const RunProgress& progress) {
  // Only a terminal gets the updating line; a log gets the notices alone.
  if (!terminal_ || options_.quiet) return;
  // One column short of the width: a line that fills the last column
  // leaves the cursor waiting to wrap on some terminals.
  const Text line = FitToColumns(
      Named(pause_ ? PausedProgressText(progress, *pause_) : ProgressText(progress, pace_)),
      TerminalColumns(progress_) - 1);
  std::fprintf(progress_, "\r%s%s", line.c_str(), kClearToLineEnd);
  std::fflush(progress_);
}

Text FailureText(const PageOutcome& outcome) {
  switch (outcome.failure) {
    case PageFailure::kBadUrl:
      return "bad address";
    case PageFailure::kHostNotFound:
      return "host not found";
    case PageFailure::kRefused:
      return "connection refused";
    case PageFailure::kReset:
      return "connection reset";
    case PageFailure::kTls:
      return "secure connection failed";
    case PageFailure::kCutShort:
      return "cut short";
    case PageFailure::kOverCap:
      return "page too large";
    case PageFailure::kHttpsToHttp:
      return "redirected from https to http";
    case PageFailure::kTooManyRedirects:
      return "too many redirects";
    case PageFailure::kProxyNotFound:
      return "proxy not found";
    case PageFailure::kProxyRefused:
      return "proxy refused the connection";
    case PageFailure::kProxyAuth:  // a SOCKS proxy's refusal has no status
      if (outcome.httpStatus == 0) return "proxy asks for credentials";
      return "proxy asks for credentials (" + NumberToText(outcome.httpStatus) + ")";
    case PageFailure::kProxyFailed:
      if (outcome.httpStatus == 0) return "proxy failed";
      return "proxy failed (HTTP " + NumberToText(outcome.httpStatus) + ")";
    case PageFailure::kTimedOut:
      return "timed out";
    case PageFailure::kHttpStatus:
      return "HTTP " + NumberToText(outcome.httpStatus);
    case PageFailure::kEmptyBody:
      return "empty answer";
    case PageFailure::kRedirected:
      return "redirected to " + outcome.redirectedTo;
    case PageFailure::kRedirectWithoutAddress:
      return "HTTP " + NumberToText(outcome.httpStatus) + " redirect without an address";
    case PageFailure::kPatternLimit:
      return Concat({"the pattern gave up after ", StepsText(kRegexMatchLimit),
                     " steps; names after byte ", NumberToText(outcome.unreadFrom), " not read"});
    case PageFailure::kNone:
    case PageFailure::kOther:
      break;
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
