// The table a list of forums ends with, on standard error: per forum how
// its crawl ended, the pages and names its crawl holds, and who joined and
// left since the forum's previous complete crawl of the same pages.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "store/crawl_store.h"

namespace velkaro {

// How one forum of the list fared.
enum class ListedOutcome {
  kComplete,
  kBlocked,
  kFailed,
  kStopped,
  kCrawledRecently,  // skipped: --every says it is not due yet
  kRunElsewhere,     // skipped: another live process crawls it
  kNotReached,       // a stop ended the list before it
};

// "complete", "recent", "elsewhere" ...: the words of the table's status column.
[[nodiscard]] QString ListedOutcomeName(ListedOutcome outcome);

// Joined and left since the previous complete crawl.
struct MemberChanges {
  std::int64_t joined = 0;
  std::int64_t left = 0;
};

struct ListedForum {
  QString forum;
  ListedOutcome outcome = ListedOutcome::kNotReached;
  std::optional<Crawl> crawl;            // the crawl it ran or was skipped for
  std::optional<MemberChanges> changes;  // none: nothing to compare with
};

// The changes from the complete crawl of the same pages before `crawl`
// (a complete one) to it; nothing when there is none or the store fails.
[[nodiscard]] std::optional<MemberChanges> ChangesSincePrevious(CrawlStore& store,
                                                                const Crawl& crawl);

// The table, a header line and one aligned line per forum (UTF-8):
// "forum  status  pages  names  joined  left".
[[nodiscard]] QByteArray ListSummary(const std::vector<ListedForum>& forums);

}  // namespace velkaro
