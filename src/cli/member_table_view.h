// The command line's view when it writes the members as a table (--format
// lines, csv or json): progress, stop and summary as CommandLineView gives
// them, but instead of the decorated names it writes each page's member
// records, as they come, and ends the table when the run ends, stopped or
// not.
#pragma once

#include <memory>

#include "cli/command_line_view.h"
#include "cli/member_formats.h"

namespace velkaro {

class MemberTableView : public CommandLineView {
 public:
  // `options.format` is one of the tables.
  MemberTableView(const CommandLineOptions& options, NameOutput& output,
                  std::function<bool()> stopRequested, std::FILE* progress);

  void AppendText(const Text& /*text*/) override {}  // the records take its place
  [[nodiscard]] bool WantsMemberRecords() const override { return true; }
  void AppendMembers(const std::vector<MemberRecord>& members) override;
  void OnRunStarted(const RunProgress& progress) override;
  void OnRunEnded(const RunProgress& progress, RunEnd end) override;

 private:
  NameOutput& output_;
  std::unique_ptr<MemberWriter> writer_;
};

// The view `options.format` asks for: the decorated text's or a table's.
[[nodiscard]] std::unique_ptr<CommandLineView> MakeCommandLineView(
    const CommandLineOptions& options, NameOutput& output, std::function<bool()> stopRequested,
    std::FILE* progress);

}  // namespace velkaro
