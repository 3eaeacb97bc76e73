// The command line's view of a run: a fixed forum name and options, names
// to a NameOutput, a stop on a stop signal (Ctrl+C, SIGTERM ...), and
// progress on standard error (one line redrawn in place on a terminal, with
// the pace and the time left, or the clock time a pause ends; none
// otherwise, nor when the names go to that same terminal). A page that failed, with its reason, a
// page that repeats an earlier one and every pause are named on standard error, then a summary;
// --quiet leaves only the failed pages.
// A run that ended before its first name (failed, stopped, blocked) or
// without its page count leaves the output file as it was, and says so; a
// run whose output failed ends at once, with the reason said after it.
#pragma once

#include <cstdio>
#include <functional>
#include <optional>

#include "cli/command_line_options.h"
#include "cli/name_output.h"
#include "run/run_pace.h"
#include "run/run_view.h"

namespace velkaro {

class CommandLineView : public RunView {
 public:
  // `stopRequested` is asked whenever the run asks whether to stop.
  CommandLineView(const CommandLineOptions& options, NameOutput& output,
                  std::function<bool()> stopRequested, std::FILE* progress);

  Text ForumName() const override { return options_.forumName; }
  bool IsOptionOn(NameOption option) const override;
  void AppendText(const Text& text) override;
  // Also true once the output failed: nothing more could be written.
  bool ShouldStop() const override { return output_.Failed() || stopRequested_(); }
  void OnPageStarted(const RunProgress& progress) override;
  void OnPageEnded(const RunProgress& progress, const PageOutcome& outcome) override;
  void OnPageRetrying(const RunProgress& progress, const PageRetry& retry) override;
  void OnRunEnded(const RunProgress& progress, RunEnd end) override;
  void OnRunPausing(const RunProgress& progress, const RunPause& pause) override;
  void OnRunResumed(const RunProgress& progress) override;
  void OnRunSlowed(const RunProgress& progress, std::int64_t delayMs) override;

  // False once writing a name failed.
  [[nodiscard]] bool WroteEverything() const { return wroteEverything_; }
  // The run's last progress, and whether it ended by a stop request (an
  // end at a repeated page, as asked for, or at a failed output is not one).
  [[nodiscard]] const RunProgress& LastProgress() const { return last_; }
  [[nodiscard]] bool Stopped() const { return stopped_; }

 private:
  void ShowProgress(const RunProgress& progress);
  // Prints a line of its own, clearing the progress line on a terminal.
  void PrintLine(const Text& line);

  // `line` with the forum's name after "velkaro: " when the run is one of a
  // list of forums ("velkaro: abc: page 37/400 ...").
  [[nodiscard]] Text Named(const Text& line) const;
  // Prints a line that --quiet leaves out.
  void PrintNotice(const Text& line);
  // Leaves the output file as it was when the run ended before its first
  // name for any reason but having read every page it asked for (a page
  // failed, a stop, a block), or could not know its pages (no page count,
  // past the last page); the note for the summary ("; names.txt left
  // unchanged"), else nothing.
  Text LeaveFileIfNothingCame(const RunProgress& progress, RunEnd end);

  struct Repeat {
    std::int64_t page = 0;
    std::int64_t sameAsPage = 0;
  };

  const CommandLineOptions& options_;
  NameOutput& output_;
  std::function<bool()> stopRequested_;
  std::FILE* progress_;
  // The names go to the terminal that shows the notices: no progress line
  // then, and a notice starts a line of its own after names.
  bool namesOnTerminal_;
  bool namesOnLine_ = false;
  bool forumNamed_;  // one forum of a list: its lines name it
  bool terminal_;    // the progress line is shown, redrawn in place
  bool wroteEverything_ = true;
  bool stopped_ = false;
  bool pageInFlight_ = false;  // a page started and has not ended
  Repeat lastRepeat_;          // the last page that repeated an earlier one
  RunProgress last_;
  RunPace pace_;
  std::optional<RunPause> pause_;  // while the run pauses
};

// Why a page failed, in a few words: "connection refused", "HTTP 500".
[[nodiscard]] Text FailureText(const PageOutcome& outcome);

// "2, 4-7, 9": page numbers in ascending order, runs shown as ranges.
[[nodiscard]] Text PageListText(const std::vector<std::int64_t>& pages);

}  // namespace velkaro
