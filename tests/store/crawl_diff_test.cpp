// What changed between two crawls of a small forum.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "store/crawl_diff.h"

namespace velkaro {
namespace {

MemberRecord Member(std::int64_t rank, std::string name, std::optional<std::string> user,
                    int level) {
  MemberRecord record;
  record.page = (rank - 1) / 20 + 1;
  record.rank = rank;
  record.name = std::move(name);
  record.userName = std::move(user);
  record.level = level;
  return record;
}

std::vector<std::string> Names(const std::vector<DiffMember>& members) {
  std::vector<std::string> names;
  for (const DiffMember& m : members) names.push_back(m.name);
  return names;
}

// Last week: a b c d e f. This week: b left (d, e, f move up), c and d
// swapped places, f changed level, g joined at the end, and a renamed its
// shown name but kept its user name.
TEST(CrawlDiffTest, SmallForumOverAWeek) {
  const std::vector<MemberRecord> older = {Member(1, "A", "ua", 10), Member(2, "b", "ub", 9),
                                           Member(3, "c", "uc", 8),  Member(4, "d", "ud", 8),
                                           Member(5, "e", "ue", 7),  Member(6, "f", "uf", 6)};
  const std::vector<MemberRecord> newer = {Member(1, "A-new", "ua", 10), Member(2, "d", "ud", 8),
                                           Member(3, "c", "uc", 8),      Member(4, "e", "ue", 7),
                                           Member(5, "f", "uf", 7),      Member(6, "g", "ug", 1)};
  const CrawlDiff diff = DiffCrawls(older, newer);
  EXPECT_EQ(Names(diff.joined), std::vector<std::string>{"g"});
  EXPECT_EQ(Names(diff.left), std::vector<std::string>{"b"});
  EXPECT_EQ(diff.left[0].rank, 2) << "the older crawl's rank";
  ASSERT_EQ(diff.moved.size(), 3u);  // d 4->2, e 5->4, f 6->5; c stays 3
  EXPECT_EQ(diff.moved[0].member.name, "d");
  EXPECT_EQ(diff.moved[0].oldRank, 4);
  EXPECT_EQ(diff.moved[0].member.rank, 2);
  EXPECT_EQ(diff.moved[1].member.name, "e");
  EXPECT_EQ(diff.moved[2].member.name, "f");
  // c and d are level: d climbed past c, the one who went up counts.
  ASSERT_EQ(diff.climbed.size(), 1u);
  EXPECT_EQ(diff.climbed[0].member.name, "d");
  EXPECT_EQ(diff.climbed[0].oldRank, 4);
  EXPECT_EQ(diff.climbed[0].places, 1);
  EXPECT_TRUE(diff.fell.empty());
  ASSERT_EQ(diff.shifted.size(), 2u);  // e and f, moved up by b's leaving
  EXPECT_EQ(diff.shifted[0].member.name, "e");
  EXPECT_EQ(diff.shifted[0].oldRank, 5);
  EXPECT_EQ(diff.shifted[1].member.name, "f");
  ASSERT_EQ(diff.levelChanged.size(), 1u);
  EXPECT_EQ(diff.levelChanged[0].member.name, "f");
  EXPECT_EQ(diff.levelChanged[0].oldLevel, 6);
  EXPECT_EQ(diff.levelChanged[0].member.level, 7);
}

TEST(CrawlDiffTest, SwappedNeighboursBothMoveAndOneClimbed) {
  const CrawlDiff diff = DiffCrawls({Member(1, "x", "ux", 3), Member(2, "y", "uy", 3)},
                                    {Member(1, "y", "uy", 3), Member(2, "x", "ux", 3)});
  EXPECT_TRUE(diff.joined.empty() && diff.left.empty() && diff.levelChanged.empty());
  ASSERT_EQ(diff.moved.size(), 2u);
  EXPECT_EQ(diff.moved[0].member.name, "y");
  EXPECT_EQ(diff.moved[0].oldRank, 2);
  EXPECT_EQ(diff.moved[1].member.name, "x");
  EXPECT_EQ(diff.moved[1].oldRank, 1);
  ASSERT_EQ(diff.climbed.size(), 1u);
  EXPECT_EQ(diff.climbed[0].member.name, "y");
  EXPECT_TRUE(diff.fell.empty());
  ASSERT_EQ(diff.shifted.size(), 1u) << "x stays, moved down by y";
  EXPECT_EQ(diff.shifted[0].member.name, "x");
}

// Without a user name the shown name keys the member; a user name that is
// reused by another shown name is still the same member; and a member the
// list showed twice (it shifted during the crawl) counts once, where first seen.
TEST(CrawlDiffTest, KeysByUserNameElseNameAndCountsARepeatOnce) {
  const CrawlDiff diff =
      DiffCrawls({Member(1, "p", std::nullopt, 2), Member(2, "q", "uq", 2)},
                 {Member(1, "p", std::nullopt, 2), Member(2, "Q", "uq", 2),
                  Member(3, "uq", std::nullopt, 2), Member(4, "p", std::nullopt, 2)});
  EXPECT_EQ(Names(diff.joined), std::vector<std::string>{"uq"});
  EXPECT_TRUE(diff.left.empty());
  EXPECT_TRUE(diff.moved.empty()) << diff.moved.size();
  EXPECT_TRUE(diff.climbed.empty() && diff.fell.empty() && diff.shifted.empty());
}

// --- climbed, fell and shifted ---

// A crawl where the k-th name has rank k.
std::vector<MemberRecord> Crawl(const std::vector<std::string>& names) {
  std::vector<MemberRecord> records;
  for (std::size_t i = 0; i < names.size(); ++i)
    records.push_back(Member(static_cast<std::int64_t>(i) + 1, names[i], "u" + names[i], 5));
  return records;
}

// "m1" .. "mN"
std::vector<std::string> Numbered(int count) {
  std::vector<std::string> names;
  for (int i = 1; i <= count; ++i) names.push_back("m" + std::to_string(i));
  return names;
}

std::vector<std::string> Moved(std::vector<std::string> names, std::size_t from, std::size_t to) {
  const std::string name = names[from];
  names.erase(names.begin() + static_cast<std::ptrdiff_t>(from));
  names.insert(names.begin() + static_cast<std::ptrdiff_t>(to), name);
  return names;
}

// "name:places" for each mover, in the newer crawl's order.
std::vector<std::string> Passes(const std::vector<RankMove>& moves) {
  std::vector<std::string> passes;
  for (const RankMove& m : moves) passes.push_back(m.member.name + ":" + std::to_string(m.places));
  return passes;
}

struct MoveCase {
  const char* name;
  std::vector<std::string> older, newer;
  std::vector<std::string> climbed, fell;  // "name:places"
  std::size_t shifted = 0;
  std::size_t moved = 0;
};

void PrintTo(const MoveCase& c, std::ostream* out) {
  *out << c.name;
}

class RankMovesTest : public testing::TestWithParam<MoveCase> {};

TEST_P(RankMovesTest, CountsTheFewestMoversAndTheClimberOnATie) {
  const MoveCase& c = GetParam();
  const CrawlDiff diff = DiffCrawls(Crawl(c.older), Crawl(c.newer));
  EXPECT_EQ(Passes(diff.climbed), c.climbed);
  EXPECT_EQ(Passes(diff.fell), c.fell);
  EXPECT_EQ(diff.shifted.size(), c.shifted);
  EXPECT_EQ(diff.moved.size(), c.moved) << "moved keeps meaning: the rank's number changed";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RankMovesTest,
    testing::Values(
        MoveCase{"SwapOfNeighbours", {"a", "b", "c", "d"}, {"a", "c", "b", "d"}, {"c:1"}, {}, 1, 2},
        MoveCase{
            "JumpFrom100To5", Numbered(100), Moved(Numbered(100), 99, 4), {"m100:95"}, {}, 95, 96},
        MoveCase{"SinkFrom3To90", Numbered(90), Moved(Numbered(90), 2, 89), {}, {"m3:87"}, 87, 88},
        MoveCase{"LeaveAtRank1",
                 Numbered(10),
                 {"m2", "m3", "m4", "m5", "m6", "m7", "m8", "m9", "m10"},
                 {},
                 {},
                 9,
                 9},
        // Of the longest runs (any one member) the old first stays: everyone
        // else climbed, past that one stayer.
        MoveCase{"AllReversed",
                 Numbered(5),
                 {"m5", "m4", "m3", "m2", "m1"},
                 {"m5:1", "m4:1", "m3:1", "m2:1"},
                 {},
                 1,
                 4},
        // d left, n1 and n2 joined, b fell behind c and e; a and e only shifted.
        MoveCase{"JoinsAndLeavesMixed",
                 {"a", "b", "c", "d", "e", "f"},
                 {"n1", "a", "c", "e", "b", "f", "n2"},
                 {},
                 {"b:2"},
                 2,
                 3},
        // Two joins above and a leave: the climber keeps rank 3 yet passed s.
        MoveCase{"ClimberKeepsTheRanksNumber",
                 {"a", "s", "m"},
                 {"j1", "j2", "m", "s"},
                 {"m:1"},
                 {},
                 1,
                 1},
        // {a, b} and {c, d} are both longest runs: a and b stay (shifted), c and d climbed.
        MoveCase{"BlockSwapCountsTheClimbers",
                 {"a", "b", "c", "d"},
                 {"c", "d", "a", "b"},
                 {"c:2", "d:2"},
                 {},
                 2,
                 4},
        // {a, b}, {a, d} and {c, d} are longest runs; the earliest in the older
        // crawl, {a, b}, stays (not the {c, d} a plain search finds last).
        MoveCase{"EarliestOfThreeLongestRuns",
                 {"a", "b", "c", "d"},
                 {"c", "a", "d", "b"},
                 {"c:2", "d:1"},
                 {},
                 2,
                 4},
        MoveCase{"NobodyInBoth", {"a", "b"}, {"c"}, {}, {}, 0, 0},
        MoveCase{"Unchanged", Numbered(30), Numbered(30), {}, {}, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// --- the tie rule, checked against every subset of small crawls ---

// The stayers by definition: of the largest sets of members in both crawls
// whose newer order is their older order, the one that is first when each
// is read in the older crawl's order and compared member by member.
std::vector<std::string> StayersBySearch(const std::vector<std::string>& inBothOlderOrder,
                                         const std::map<std::string, std::size_t>& newerPlace) {
  const std::size_t n = inBothOlderOrder.size();
  std::vector<std::size_t> best;
  bool found = false;
  for (std::uint32_t set = 0; set < (1u << n); ++set) {
    std::vector<std::size_t> members;
    bool rising = true;
    for (std::size_t i = 0; i < n && rising; ++i) {
      if (!(set & (1u << i))) continue;
      rising = members.empty() ||
               newerPlace.at(inBothOlderOrder[members.back()]) < newerPlace.at(inBothOlderOrder[i]);
      members.push_back(i);
    }
    if (!rising) continue;
    if (!found || members.size() > best.size() ||
        (members.size() == best.size() && members < best)) {
      best = members;
      found = true;
    }
  }
  std::vector<std::string> names;
  for (std::size_t i : best) names.push_back(inBothOlderOrder[i]);
  return names;
}

TEST(CrawlDiffTest, MoversMatchASearchOfEverySubset) {
  std::mt19937 random(36);
  for (int round = 0; round < 400; ++round) {
    const int count = 1 + static_cast<int>(random() % 10);
    std::vector<std::string> older = Numbered(count), newer = Numbered(count + 3);
    std::shuffle(newer.begin(), newer.end(), random);
    newer.resize(static_cast<std::size_t>(count));  // some left, some joined
    std::map<std::string, std::size_t> newerPlace;
    for (std::size_t i = 0; i < newer.size(); ++i) newerPlace[newer[i]] = i;
    std::vector<std::string> inBoth;
    for (const std::string& name : older)
      if (newerPlace.contains(name)) inBoth.push_back(name);
    const std::vector<std::string> stayers = StayersBySearch(inBoth, newerPlace);

    const CrawlDiff diff = DiffCrawls(Crawl(older), Crawl(newer));
    std::map<std::string, std::int64_t> expected;  // mover -> places, above 0 climbed
    for (const std::string& name : inBoth) {
      if (std::find(stayers.begin(), stayers.end(), name) != stayers.end()) continue;
      std::int64_t aheadBefore = 0, aheadNow = 0;
      for (const std::string& stayer : stayers) {
        aheadBefore += std::find(older.begin(), older.end(), stayer) <
                       std::find(older.begin(), older.end(), name);
        aheadNow += newerPlace[stayer] < newerPlace[name];
      }
      expected[name] = aheadBefore - aheadNow;
    }
    std::map<std::string, std::int64_t> found;
    for (const RankMove& m : diff.climbed) found[m.member.name] = m.places;
    for (const RankMove& m : diff.fell) found[m.member.name] = -m.places;
    ASSERT_EQ(found, expected) << "round " << round;
    for (const MovedMember& m : diff.shifted)
      EXPECT_TRUE(std::find(stayers.begin(), stayers.end(), m.member.name) != stayers.end());
  }
}

}  // namespace
}  // namespace velkaro
