/*
 * Turns stored member records back into view calls, rebuilding each name's decoration from its raw
 * form, so the view's current options decide how the names look.
 */
#include "cli/crawl_replay.h"

#include "run/extraction_run.h"

namespace velkaro {

bool ReplayRecordedPages(CrawlStore& store, std::int64_t crawl, std::int64_t lastPage,
                         RunView& view, std::int64_t& namesReplayed, QString& error) {
  // Reset first, so after a failed read the count covers just the names fed before it.
  namesReplayed = 0;
  const bool wantsRecords = view.WantsMemberRecords();
  return store.ReadPages(
      crawl, lastPage,
      [&](std::vector<MemberRecord>&& members) {
        Text names;
        for (const MemberRecord& member : members) {
          const bool lineBreak = view.IsOptionOn(NameOption::kLineBreak);
          const bool atSign = view.IsOptionOn(NameOption::kAtSign);
          names += DecoratedName(member.rawName, lineBreak, atSign);
        }
        // Names go in as one joined text, ahead of their records.
        view.AppendText(names);
        if (wantsRecords) view.AppendMembers(members);
        namesReplayed += static_cast<std::int64_t>(members.size());
      },
      error);
}

}  // namespace velkaro
