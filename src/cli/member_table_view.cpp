/*
 * Ties the events of a run to a MemberWriter: the start writes the opening, each batch its
 * records, the end the closing, all through the shared NameOutput. Start and end are then passed
 * on to the base view.
 */
#include "cli/member_table_view.h"

namespace velkaro {

// The other methods use writer_ without a test, and it is null for the text format, so the format
// must be a table's.
MemberTableView::MemberTableView(const CommandLineOptions& options, NameOutput& output,
                                 std::function<bool()> stopRequested, std::FILE* progress)
    : CommandLineView(options, output, std::move(stopRequested), progress),
      output_(output),
      writer_(MakeMemberWriter(options.format, options.atSign, options.encoding)) {}

void MemberTableView::AppendMembers(const std::vector<MemberRecord>& members) {
  output_.WriteBytes(writer_->Members(members));
}

void MemberTableView::OnRunStarted(const RunProgress& progress) {
  output_.WriteBytes(writer_->Opening());
  CommandLineView::OnRunStarted(progress);
}

void MemberTableView::OnRunEnded(const RunProgress& progress, RunEnd end) {
  // Written whatever `end` says, so the JSON array of a stopped run is closed too, and before the
  // base view handles the end.
  output_.WriteBytes(writer_->Closing());
  CommandLineView::OnRunEnded(progress, end);
}

std::unique_ptr<CommandLineView> MakeCommandLineView(const CommandLineOptions& options,
                                                     NameOutput& output,
                                                     std::function<bool()> stopRequested,
                                                     std::FILE* progress) {
  if (options.format == OutputFormat::kText)
    return std::make_unique<CommandLineView>(options, output, std::move(stopRequested), progress);
  return std::make_unique<MemberTableView>(options, output, std::move(stopRequested), progress);
}

}  // namespace velkaro
