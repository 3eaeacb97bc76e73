// What changed between two crawls of a forum: who joined, who left, whose
// rank moved and whose level changed. A member is the same member in both
// when the user name is the same, or, for a record without one, the name.
// A member listed twice in one crawl (the list shifted while it was read)
// counts where it was first listed.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "run/member_record.h"

namespace velkaro {

// One member as a change shows it.
struct DiffMember {
  std::string name;
  std::optional<std::string> userName;
  std::int64_t rank = 0;
  std::optional<int> level;
};

struct MovedMember {
  DiffMember member;  // the newer crawl's
  std::int64_t oldRank = 0;
};

struct LevelChange {
  DiffMember member;  // the newer crawl's
  std::optional<int> oldLevel;
};

struct CrawlDiff {
  std::vector<DiffMember> joined;  // the newer crawl's, in its order
  std::vector<DiffMember> left;    // the older crawl's, in its order
  std::vector<MovedMember> moved;  // in the newer crawl's order
  std::vector<LevelChange> levelChanged;
};

// The changes from `older` to `newer`, each a crawl's records in order.
[[nodiscard]] CrawlDiff DiffCrawls(const std::vector<MemberRecord>& older,
                                   const std::vector<MemberRecord>& newer);

}  // namespace velkaro
