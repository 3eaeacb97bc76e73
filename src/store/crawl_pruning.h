// Keeping the store in shape: which old crawls a prune removes, and what
// removing them gives back. The store's own side (removing, measuring,
// vacuuming) is in CrawlStore, defined in crawl_pruning.cpp.
//
// A prune never removes a forum's newest complete crawl (the one the next
// diff and report start from) nor a crawl whose owner still runs it (per
// the owner rules of crawl_owner.h). Every other crawl goes when the rule
// says so: beyond the forum's `keep` newest crawls, or silent (no page, no
// heartbeat, no end) for longer than `olderThan`.
#pragma once

#include <QString>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "store/crawl.h"

namespace velkaro {

// Which crawls go: exactly one of the two is given.
struct PruneRule {
  std::optional<std::int64_t> keep;                    // each forum's newest crawls kept
  std::optional<std::chrono::milliseconds> olderThan;  // silent for longer: removed
};

// A crawl a prune removed, as it was.
struct PrunedCrawl {
  Crawl crawl;
  std::int64_t members = 0;  // member records removed with it
};

// How much room the store takes (bytes); SQLite also says how much of
// that is free pages inside the file, which only VACUUM gives back.
struct StoreSpace {
  std::int64_t used = 0;
  std::optional<std::int64_t> freeInside;  // SQLite only
};

// The crawls of one forum, given newest first as CrawlStore::Crawls lists
// them, that `rule` removes at `nowMs`, newest first.
[[nodiscard]] std::vector<Crawl> CrawlsToPrune(const std::vector<Crawl>& crawls,
                                               const PruneRule& rule, std::int64_t nowMs);

// The last time `crawl` gave a sign of life (in milliseconds since the
// epoch): its heartbeat, its end or its start, whichever is latest.
[[nodiscard]] std::int64_t LastHeardOfMs(const Crawl& crawl);

}  // namespace velkaro
