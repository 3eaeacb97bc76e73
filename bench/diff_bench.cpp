// The cost of telling who climbed and who fell in a diff of two crawls of
// 10,000 and 100,000 members, next to the diff's matching alone measured
// in the same run: the members keyed by user name in both crawls and
// sorted into joined, left, moved and level (what the diff did before it
// said who climbed). A week of a real forum's changes: 1% left, 1% joined,
// 1% swapped with a neighbour, 0.1% jumped far up or down; and the worst
// case for the longest run, a list turned round.
#include <algorithm>
#include <cstdio>
#include <random>
#include <unordered_map>
#include <unordered_set>

#include "bench_support.h"
#include "store/crawl_diff.h"

using namespace velkaro;

namespace {

MemberRecord Member(std::int64_t rank, int id) {
  MemberRecord record;
  record.page = (rank - 1) / 20 + 1;
  record.rank = rank;
  record.name = "member" + std::to_string(id);
  record.userName = "user" + std::to_string(id);
  record.level = id % 18 + 1;
  return record;
}

std::vector<MemberRecord> Ranked(const std::vector<int>& ids) {
  std::vector<MemberRecord> records;
  records.reserve(ids.size());
  for (int id : ids) records.push_back(Member(static_cast<std::int64_t>(records.size()) + 1, id));
  return records;
}

// The newer list of a week: ids from `count` on are members who joined.
std::vector<int> AWeekLater(int count) {
  std::mt19937 random(36);
  std::vector<int> ids;
  for (int id = 0; id < count; ++id)
    if (random() % 100 != 0) ids.push_back(id);  // 1% left
  for (std::size_t i = 0; i + 1 < ids.size(); ++i)
    if (random() % 100 == 0) std::swap(ids[i], ids[i + 1]);
  for (int jumps = count / 1000; jumps > 0; --jumps) {
    const std::size_t from = random() % ids.size(), to = random() % ids.size();
    const int id = ids[from];
    ids.erase(ids.begin() + static_cast<std::ptrdiff_t>(from));
    ids.insert(ids.begin() + static_cast<std::ptrdiff_t>(to), id);
  }
  for (int joins = count / 100; joins > 0; --joins)
    ids.insert(ids.begin() + static_cast<std::ptrdiff_t>(random() % ids.size()), count + joins);
  return ids;
}

// The baseline: matching by key into joined, left, moved and level.
std::size_t MatchedOnly(const std::vector<MemberRecord>& older,
                        const std::vector<MemberRecord>& newer) {
  auto key = [](const MemberRecord& r) {
    return r.userName ? "u:" + *r.userName : "n:" + r.name;
  };
  std::unordered_map<std::string, const MemberRecord*> olderByKey, newerByKey;
  for (const MemberRecord& r : older) olderByKey.emplace(key(r), &r);
  for (const MemberRecord& r : newer) newerByKey.emplace(key(r), &r);
  std::size_t changes = 0;
  std::unordered_set<std::string> seen;
  for (const MemberRecord& r : newer) {
    const std::string k = key(r);
    if (!seen.insert(k).second) continue;
    const auto before = olderByKey.find(k);
    if (before == olderByKey.end()) {
      ++changes;
      continue;
    }
    changes += (before->second->rank != r.rank) + (before->second->level != r.level);
  }
  seen.clear();
  for (const MemberRecord& r : older) {
    const std::string k = key(r);
    changes += seen.insert(k).second && !newerByKey.contains(k);
  }
  return changes;
}

struct Figures {
  double diff = 0, matched = 0;
  CrawlDiff result;
};

Figures Measure(const std::vector<MemberRecord>& older, const std::vector<MemberRecord>& newer) {
  Figures figures;
  std::size_t matchedChanges = 0;
  figures.matched = bench::BestSeconds(5, [&] { matchedChanges = MatchedOnly(older, newer); });
  figures.diff = bench::BestSeconds(5, [&] { figures.result = DiffCrawls(older, newer); });
  const CrawlDiff& d = figures.result;
  bench::RequireBaseline(
      matchedChanges == d.joined.size() + d.left.size() + d.moved.size() + d.levelChanged.size(),
      "the matching finds the diff's changes");
  return figures;
}

void Report(const char* what, int count, const Figures& f) {
  std::printf(
      "| %s, %d members | %.2f ms | %.2f ms | %.2f | %zu climbed, %zu fell, %zu shifted |\n", what,
      count, f.diff * 1e3, f.matched * 1e3, f.diff / f.matched, f.result.climbed.size(),
      f.result.fell.size(), f.result.shifted.size());
  bench::ResultRow(std::string("diff with climbed and fell, ") + what + ", " +
                       std::to_string(count) + " members",
                   f.diff * 1e3, "matching by key alone", f.matched * 1e3, "ms");
}

}  // namespace

int main() {
  return bench::RunChecked([] {
    std::printf("| crawls | diff | matching alone | ratio | movers |\n|---|---|---|---|---|\n");
    for (int count : {10000, 100000}) {
      std::vector<int> ids(static_cast<std::size_t>(count));
      for (int id = 0; id < count; ++id) ids[static_cast<std::size_t>(id)] = id;
      const std::vector<MemberRecord> older = Ranked(ids);
      Report("a week", count, Measure(older, Ranked(AWeekLater(count))));
      std::reverse(ids.begin(), ids.end());
      const Figures reversed = Measure(older, Ranked(ids));
      bench::RequireBaseline(reversed.result.climbed.size() == static_cast<std::size_t>(count) - 1,
                             "a list turned round: all but one climbed");
      Report("turned round", count, reversed);
    }
    return 0;
  });
}
