#include "store/crawl_diff.h"

#include <unordered_map>
#include <unordered_set>

namespace velkaro {
namespace {

// The key that says two records are one member.
std::string MemberKey(const MemberRecord& record) {
  if (record.userName && !record.userName->empty()) return "u:" + *record.userName;
  return "n:" + record.name;
}

DiffMember Shown(const MemberRecord& record) {
  return DiffMember{record.name, record.userName, record.rank, record.level};
}

// Each member's first record, by key.
std::unordered_map<std::string, const MemberRecord*> FirstRecords(
    const std::vector<MemberRecord>& records) {
  std::unordered_map<std::string, const MemberRecord*> first;
  for (const MemberRecord& record : records) first.emplace(MemberKey(record), &record);
  return first;
}

}  // namespace

CrawlDiff DiffCrawls(const std::vector<MemberRecord>& older,
                     const std::vector<MemberRecord>& newer) {
  const auto olderByKey = FirstRecords(older);
  const auto newerByKey = FirstRecords(newer);
  CrawlDiff diff;
  std::unordered_set<std::string> seen;
  for (const MemberRecord& record : newer) {
    const std::string key = MemberKey(record);
    if (!seen.insert(key).second) continue;
    const auto before = olderByKey.find(key);
    if (before == olderByKey.end()) {
      diff.joined.push_back(Shown(record));
      continue;
    }
    const MemberRecord& old = *before->second;
    if (old.rank != record.rank) diff.moved.push_back(MovedMember{Shown(record), old.rank});
    if (old.level != record.level)
      diff.levelChanged.push_back(LevelChange{Shown(record), old.level});
  }
  seen.clear();
  for (const MemberRecord& record : older) {
    const std::string key = MemberKey(record);
    if (seen.insert(key).second && !newerByKey.contains(key)) diff.left.push_back(Shown(record));
  }
  return diff;
}

}  // namespace velkaro
