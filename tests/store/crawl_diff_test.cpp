// What changed between two crawls of a small forum.
#include <gtest/gtest.h>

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
  ASSERT_EQ(diff.levelChanged.size(), 1u);
  EXPECT_EQ(diff.levelChanged[0].member.name, "f");
  EXPECT_EQ(diff.levelChanged[0].oldLevel, 6);
  EXPECT_EQ(diff.levelChanged[0].member.level, 7);
}

TEST(CrawlDiffTest, SwappedNeighboursBothMove) {
  const CrawlDiff diff = DiffCrawls({Member(1, "x", "ux", 3), Member(2, "y", "uy", 3)},
                                    {Member(1, "y", "uy", 3), Member(2, "x", "ux", 3)});
  EXPECT_TRUE(diff.joined.empty() && diff.left.empty() && diff.levelChanged.empty());
  ASSERT_EQ(diff.moved.size(), 2u);
  EXPECT_EQ(diff.moved[0].member.name, "y");
  EXPECT_EQ(diff.moved[0].oldRank, 2);
  EXPECT_EQ(diff.moved[1].member.name, "x");
  EXPECT_EQ(diff.moved[1].oldRank, 1);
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
}

}  // namespace
}  // namespace velkaro
