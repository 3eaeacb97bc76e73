// What changed between two crawls of a forum: who joined, who left, whose
// rank moved, who climbed or fell past other members, and whose level
// changed. A member is the same member in both when the user name is the
// same, or, for a record without one, the name. A member listed twice in
// one crawl (the list shifted while it was read) counts where it was first
// listed.
//
// Climbed and fell: of the members in both crawls, the stayers are a
// longest run whose order in the newer crawl is their order in the older
// one; everyone else is a mover, so the movers are the fewest members whose
// removal leaves the rest in the same relative order. Of several longest
// runs, the stayers are the one earliest in the older crawl: compared
// member by member from the top, the first difference keeps the member the
// older crawl ranked higher. So of two neighbours who swapped places, the
// one who went up is the mover and climbed; when the whole list turned
// round, the old first stays and everyone else climbed. A mover climbed
// when fewer stayers are ahead of them than before, else fell; `places` is
// how many stayers they passed (or who passed them). A member in both
// whose rank changed but who is no mover was only shifted by joins, leaves
// and movers. A mover may keep the number of their rank (passing one
// member while another above them left), so `climbed` and `fell` are not a
// part of `moved`, which keeps meaning "the rank's number changed".
#pragma once

#include <cstdint>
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

// A member who climbed past other members, or fell behind them.
struct RankMove {
  DiffMember member;  // the newer crawl's
  std::int64_t oldRank = 0;
  std::int64_t places = 0;  // stayers passed (climbed) or passed by (fell); at least 1
};

struct LevelChange {
  DiffMember member;  // the newer crawl's
  std::optional<int> oldLevel;
};

struct CrawlDiff {
  std::vector<DiffMember> joined;    // the newer crawl's, in its order
  std::vector<DiffMember> left;      // the older crawl's, in its order
  std::vector<MovedMember> moved;    // every rank that changed, in the newer crawl's order
  std::vector<RankMove> climbed;     // in the newer crawl's order
  std::vector<RankMove> fell;        // in the newer crawl's order
  std::vector<MovedMember> shifted;  // ranks changed by others alone, in the newer crawl's order
  std::vector<LevelChange> levelChanged;
};

// The key that makes two records one member: the user name, else the name.
[[nodiscard]] std::string MemberKeyOf(const MemberRecord& record);

// The changes from `older` to `newer`, each a crawl's records in order.
// Takes O(n log n) time for n members.
[[nodiscard]] CrawlDiff DiffCrawls(const std::vector<MemberRecord>& older,
                                   const std::vector<MemberRecord>& newer);

}  // namespace velkaro
