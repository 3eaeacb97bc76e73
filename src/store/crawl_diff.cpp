#include "store/crawl_diff.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace velkaro {

std::string MemberKeyOf(const MemberRecord& record) {
  if (record.userName && !record.userName->empty()) return "u:" + *record.userName;
  return "n:" + record.name;
}

namespace {

DiffMember Shown(const MemberRecord& record) {
  return DiffMember{record.name, record.userName, record.rank, record.level};
}

// Each member's first record, by key, with its place in `records`.
struct FirstRecord {
  const MemberRecord* record = nullptr;
  std::size_t index = 0;
};

std::unordered_map<std::string, FirstRecord> FirstRecords(
    const std::vector<MemberRecord>& records) {
  std::unordered_map<std::string, FirstRecord> first;
  first.reserve(records.size());
  for (std::size_t i = 0; i < records.size(); ++i)
    first.emplace(MemberKeyOf(records[i]), FirstRecord{&records[i], i});
  return first;
}

// A member in both crawls.
struct Pair {
  const MemberRecord* older = nullptr;
  const MemberRecord* newer = nullptr;
  std::size_t olderIndex = 0;
};

// For each item of `sequence`, the length of the longest strictly
// increasing run that starts with it.
std::vector<std::size_t> RunLengthsFrom(const std::vector<std::size_t>& sequence) {
  std::vector<std::size_t> lengths(sequence.size());
  // Read from the end, a run that rises to the right falls; negated, it rises.
  std::vector<std::int64_t> smallestTails;  // of the falling runs of each length, negated
  for (std::size_t i = sequence.size(); i-- > 0;) {
    const auto negated = -static_cast<std::int64_t>(sequence[i]);
    const auto place = std::lower_bound(smallestTails.begin(), smallestTails.end(), negated);
    lengths[i] = static_cast<std::size_t>(place - smallestTails.begin()) + 1;
    if (place == smallestTails.end())
      smallestTails.push_back(negated);
    else
      *place = negated;
  }
  return lengths;
}

// Which items of `sequence` (distinct numbers) stay: the longest strictly
// increasing run, of several the one with the smallest positions compared
// from the first.
std::vector<bool> EarliestLongestRun(const std::vector<std::size_t>& sequence) {
  const std::vector<std::size_t> lengths = RunLengthsFrom(sequence);
  std::size_t needed = lengths.empty() ? 0 : *std::max_element(lengths.begin(), lengths.end());
  std::vector<bool> stays(sequence.size(), false);
  std::optional<std::size_t> last;
  for (std::size_t i = 0; i < sequence.size() && needed > 0; ++i) {
    if (lengths[i] != needed || (last && sequence[i] <= *last)) continue;
    stays[i] = true;
    last = sequence[i];
    --needed;
  }
  return stays;
}

// For each pair: how many stayers a mover passed (above 0: climbed) or
// was passed by (below 0: fell); 0 for a stayer.
std::vector<std::int64_t> PlacesPassed(const std::vector<Pair>& pairs) {
  std::vector<std::size_t> byOlderOrder(pairs.size());
  for (std::size_t i = 0; i < pairs.size(); ++i) byOlderOrder[i] = i;
  std::sort(byOlderOrder.begin(), byOlderOrder.end(), [&](std::size_t a, std::size_t b) {
    return pairs[a].olderIndex < pairs[b].olderIndex;
  });
  // Pairs are in the newer crawl's order: an index is a newer place.
  const std::vector<bool> stays = EarliestLongestRun(byOlderOrder);
  std::vector<std::size_t> stayersNewerPlaces;  // rising, as the run rises
  for (std::size_t k = 0; k < byOlderOrder.size(); ++k)
    if (stays[k]) stayersNewerPlaces.push_back(byOlderOrder[k]);
  std::vector<std::int64_t> passed(pairs.size(), 0);
  std::int64_t stayersAheadBefore = 0;
  for (std::size_t k = 0; k < byOlderOrder.size(); ++k) {
    if (stays[k]) {
      ++stayersAheadBefore;
      continue;
    }
    const std::int64_t stayersAheadNow =
        std::lower_bound(stayersNewerPlaces.begin(), stayersNewerPlaces.end(), byOlderOrder[k]) -
        stayersNewerPlaces.begin();
    passed[byOlderOrder[k]] = stayersAheadBefore - stayersAheadNow;
  }
  return passed;
}

// Sorts the members in both crawls into moved, climbed, fell, shifted and
// level changes, in the newer crawl's order.
void AddChanges(const std::vector<Pair>& pairs, CrawlDiff& diff) {
  const std::vector<std::int64_t> passed = PlacesPassed(pairs);
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const MemberRecord& old = *pairs[i].older;
    const MemberRecord& now = *pairs[i].newer;
    const bool rankChanged = old.rank != now.rank;
    if (rankChanged) diff.moved.push_back(MovedMember{Shown(now), old.rank});
    if (passed[i] > 0)
      diff.climbed.push_back(RankMove{Shown(now), old.rank, passed[i]});
    else if (passed[i] < 0)
      diff.fell.push_back(RankMove{Shown(now), old.rank, -passed[i]});
    else if (rankChanged)
      diff.shifted.push_back(MovedMember{Shown(now), old.rank});
    if (old.level != now.level) diff.levelChanged.push_back(LevelChange{Shown(now), old.level});
  }
}

}  // namespace

CrawlDiff DiffCrawls(const std::vector<MemberRecord>& older,
                     const std::vector<MemberRecord>& newer) {
  const auto olderByKey = FirstRecords(older);
  const auto newerByKey = FirstRecords(newer);
  CrawlDiff diff;
  std::vector<Pair> pairs;
  std::unordered_set<std::string> seen;
  for (const MemberRecord& record : newer) {
    const std::string key = MemberKeyOf(record);
    if (!seen.insert(key).second) continue;
    const auto before = olderByKey.find(key);
    if (before == olderByKey.end())
      diff.joined.push_back(Shown(record));
    else
      pairs.push_back(Pair{before->second.record, &record, before->second.index});
  }
  AddChanges(pairs, diff);
  seen.clear();
  for (const MemberRecord& record : older) {
    const std::string key = MemberKeyOf(record);
    if (seen.insert(key).second && !newerByKey.contains(key)) diff.left.push_back(Shown(record));
  }
  return diff;
}

}  // namespace velkaro
