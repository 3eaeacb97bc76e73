/*
 * Reads a crawl's recorded pages from the store, one page per callback, and turns them into calls
 * on a view or into summaries for the repeat check. Both paths build their summaries with
 * SeenPageOf, so they agree for the same page. A failed read is reported through the result of
 * ReadPages.
 */
#include "history/crawl_replay.h"

#include "run/name_decoration.h"
#include "run/page_repeats.h"

namespace velkaro {
namespace {

// A recorded page (never empty) as the repeat check sees it.
SeenPage SeenPageOf(const std::vector<MemberRecord>& members) {
  NamesHash hash;
  // Raw names are hashed, so the view's decoration options cannot change a page's hash.
  for (const MemberRecord& member : members) hash.Add(member.rawName);
  return SeenPage{members.front().page, static_cast<int>(members.size()), hash.Value()};
}

}  // namespace

bool ReplayRecordedPages(CrawlStore& store, std::int64_t crawl, std::int64_t lastPage,
                         RunView& view, ReplayedPages& replayed, QString& error) {
  replayed = {};
  // Asked once, so the answer holds for the whole replay, while the name options are asked again
  // for every name.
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
        view.AppendText(names);
        if (wantsRecords) view.AppendMembers(members);
        replayed.names += static_cast<std::int64_t>(members.size());
        // SeenPageOf takes the page number from front(), so an empty page must not reach it.
        if (!members.empty()) replayed.pages.push_back(SeenPageOf(members));
      },
      error);
}

std::optional<std::vector<SeenPage>> RecordedPagesSeen(CrawlStore& store, std::int64_t crawl,
                                                       std::int64_t lastPage, QString& error) {
  std::vector<SeenPage> seen;
  const bool read = store.ReadPages(
      crawl, lastPage,
      [&seen](std::vector<MemberRecord>&& members) {
        if (!members.empty()) seen.push_back(SeenPageOf(members));
      },
      error);
  if (!read) return std::nullopt;
  return seen;
}

}  // namespace velkaro
