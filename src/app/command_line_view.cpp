/*
 * Turns the events of an extraction run into output: names go to the NameOutput, while progress,
 * repeat notices and the closing summary go to a separate stream. Every run event stores its
 * progress in last_. A page's end may also record a repeat in repeatStop_, which later decides the
 * summary and whether the run counts as stopped. On a terminal the progress line is rewritten in
 * place; elsewhere each finished page gets its own line.
 */
#include "app/command_line_view.h"

#include <unistd.h>

namespace velkaro {
namespace {

// Erases from the cursor to the end of the line, so a shorter text leaves no tail of a longer one
// behind.
constexpr char kClearToLineEnd[] = "\x1b[K";

Text ProgressText(const RunProgress& progress) {
  return Concat({"page ", NumberToText(progress.page), "/", NumberToText(progress.pageCount), ", ",
                 NumberToText(progress.namesSoFar), " names, ",
                 NumberToText(static_cast<std::int64_t>(progress.failedPages.size())), " failed"});
}

Text FailedPagesText(const RunProgress& progress) {
  return progress.failedPages.empty() ? Text()
                                      : "; failed pages: " + PageListText(progress.failedPages);
}

Text SummaryText(const RunProgress& progress, bool stopped) {
  const Text names = NumberToText(progress.namesSoFar) + " names";
  const Text count = NumberToText(progress.pageCount);
  if (stopped)
    return Concat({"velkaro: stopped during page ", NumberToText(progress.page), " of ", count,
                   "; ", names, " from the pages before it kept"});
  return Concat({"velkaro: ", count, " pages, ", names, FailedPagesText(progress)});
}

// The summary of a run ended by --stop-at-repeat.
Text RepeatStopText(const RunProgress& progress, std::int64_t page, std::int64_t sameAsPage) {
  return Concat({"velkaro: stopped at page ", NumberToText(page), " of ",
                 NumberToText(progress.pageCount), ", the same as page ", NumberToText(sameAsPage),
                 " (--stop-at-repeat); ", NumberToText(progress.namesSoFar), " names",
                 FailedPagesText(progress)});
}

Text RepeatText(std::int64_t page, std::int64_t sameAsPage) {
  return Concat({"velkaro: page ", NumberToText(page), " lists the same names as page ",
                 NumberToText(sameAsPage)});
}

}  // namespace

// Whether the stream is a terminal is settled once here, so `progress` must already be open.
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
  // One failed write clears the flag for good; later successes do not set it again.
  if (!output_.Write(text)) wroteEverything_ = false;
}

void CommandLineView::OnPageStarted(const RunProgress& progress) {
  last_ = progress;
  ShowProgress(progress, false);
}

void CommandLineView::OnPageEnded(const RunProgress& progress, PageOutcome /*outcome*/) {
  last_ = progress;
  if (progress.sameAsPage != 0) {
    PrintLine(RepeatText(progress.page, progress.sameAsPage));
    // Only the first repeat is kept for the summary, though each repeat is printed.
    if (options_.stopAtRepeat && !repeatStop_)
      repeatStop_ = RepeatStop{progress.page, progress.sameAsPage};
  }
  ShowProgress(progress, true);
}

void CommandLineView::OnRunEnded(const RunProgress& progress, RunEnd end) {
  last_ = progress;
  // A run that ended on a repeated page does not count as stopped, even when it ends as kStopped.
  stopped_ = end == RunEnd::kStopped && !repeatStop_;
  PrintLine(repeatStop_ ? RepeatStopText(progress, repeatStop_->page, repeatStop_->sameAsPage)
                        : SummaryText(progress, stopped_));
}

void CommandLineView::PrintLine(const Text& line) {
  // Wipes the progress line first, so the message takes its place instead of being mixed into it.
  if (terminal_) std::fprintf(progress_, "\r%s", kClearToLineEnd);
  std::fprintf(progress_, "%s\n", line.c_str());
  std::fflush(progress_);
}

void CommandLineView::ShowProgress(const RunProgress& progress, bool pageEnded) {
  if (terminal_) {
    // No newline follows, so the next update or message overwrites this line.
    std::fprintf(progress_, "\r%s%s", ProgressText(progress).c_str(), kClearToLineEnd);
  } else if (pageEnded) {
    std::fprintf(progress_, "%s\n", ProgressText(progress).c_str());
  }
  // Without a newline the text could stay in the buffer, hence the flush.
  std::fflush(progress_);
}

// Joins consecutive pages into ranges: 1, 2, 3, 7, 9, 10 gives "1-3, 7, 9-10". Only neighbours in
// the vector are compared, so ranges form only where pages stand in ascending order. An empty list
// gives an empty text.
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
