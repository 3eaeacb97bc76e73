// A forum's history read from a SQLite store in the test's folder: only
// complete crawls count and are compared, each with the complete crawl
// before it; joined and left by member key; a member listed twice counts
// once; a forum without a complete crawl is one sentence.
#include <gtest/gtest.h>

#include "history/forum_history.h"
#include "history_fixture.h"
#include "support/servers.h"

namespace velkaro {
namespace {

using testing::RecordCrawl;
using testing::TempDir;
using testing::TestMember;

// Ranks follow the order of the list, starting at 1, because size() is read before the new record
// is added. Level and experience are the same for everyone, so two lists differ only in who is on
// them and in what order.
std::vector<MemberRecord> Members(std::initializer_list<const char*> users) {
  std::vector<MemberRecord> members;
  for (const char* user : users)
    members.push_back(TestMember(static_cast<std::int64_t>(members.size()) + 1,
                                 std::string("名") + user, std::string(user), 3, 100));
  return members;
}

// The fixed offset of eight hours from UTC makes the start times independent of the time zone of
// the machine.
QDateTime Day(int day) {
  return QDateTime(QDate(2026, 3, day), QTime(9, 0), QTimeZone(8 * 3600));
}

class ForumHistoryTest : public ::testing::Test {
 protected:
  // Opens a new store for reading on each call and keeps it in store_ in place of the last one, so
  // a test can read several forums in turn.
  std::optional<ForumHistory> Read(const QString& forum, QString& error) {
    const std::optional<StoreLocation> location = StoreLocationOf(database_, error);
    store_ = CrawlStore::Open(*location, StoreUse::kRead, error);
    if (!store_) return std::nullopt;
    return ReadForumHistory(*store_, forum, error);
  }
  // `day` becomes the start time of the crawl. An id of 0 means that recording failed; the test is
  // then marked as failed but goes on.
  std::int64_t Record(const QString& forum, std::vector<MemberRecord> members, int day,
                      CrawlStatus status = CrawlStatus::kComplete) {
    QString error;
    const std::int64_t id =
        RecordCrawl(database_, forum, std::move(members), status, Day(day), error);
    EXPECT_NE(id, 0) << error.toStdString();
    return id;
  }

  TempDir dir_;
  QString database_ = QString::fromStdString(dir_.Path() + "/crawls.db");
  std::unique_ptr<CrawlStore> store_;
};

TEST_F(ForumHistoryTest, ComparesEachCompleteCrawlWithTheCompleteOneBefore) {
  Record("abc", Members({"a", "b", "c"}), 1);
  Record("other", Members({"x"}), 2);
  Record("abc", Members({"a", "z"}), 3, CrawlStatus::kStopped);  // never compared
  Record("abc", Members({"a", "c", "d", "e"}), 4);
  Record("abc", Members({"e", "a", "f"}), 5);
  Record("abc", Members({"q"}), 6, CrawlStatus::kFailed);
  QString error;
  const std::optional<ForumHistory> history = Read("abc", error);
  ASSERT_TRUE(history) << error.toStdString();
  ASSERT_EQ(history->crawls.size(), 3u);
  // The stopped and the failed crawl of abc; the crawl of the other forum is not counted.
  EXPECT_EQ(history->notCompared, 2);
  struct Expected {
    std::int64_t members, joined, left;
    int day;
  };
  // Day 1 has nothing before it, so no one joined or left. Day 4 (a, c, d, e) against day 1 (a, b,
  // c) gains d and e and loses b. Day 5 (e, a, f) against day 4 gains f and loses c and d.
  const Expected expected[] = {{3, 0, 0, 1}, {4, 2, 1, 4}, {3, 1, 2, 5}};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(history->crawls[i].members, expected[i].members);
    EXPECT_EQ(history->crawls[i].joined, expected[i].joined);
    EXPECT_EQ(history->crawls[i].left, expected[i].left);
    EXPECT_EQ(history->crawls[i].started, Day(expected[i].day));
  }
  ASSERT_EQ(history->newest.size(), 3u);
  // The lists keep their rank order: e leads on day 5 and was last of four on day 4.
  EXPECT_EQ(history->newest[0].userName, "e");
  ASSERT_EQ(history->previous.size(), 4u);
  EXPECT_EQ(history->previous[3].userName, "e");
  // 3 + 4 + 3 records of the complete crawls; those of the stopped and failed ones are not in the
  // count.
  EXPECT_EQ(history->recordsRead, 10);
}

TEST_F(ForumHistoryTest, AMemberListedTwiceOrWithoutUserNameIsOneMember) {
  std::vector<MemberRecord> first = Members({"a", "b"});
  first.push_back(TestMember(3, "无名", std::nullopt, 1, 5));
  std::vector<MemberRecord> second = Members({"a", "b", "a"});  // the list shifted while read
  // The member without a user name returns with another rank and with experience 9 instead of 5.
  // It must still count as the same member, or joined and left would not be 0.
  second.push_back(TestMember(4, "无名", std::nullopt, 1, 9));
  Record("abc", first, 1);
  Record("abc", second, 2);
  QString error;
  const std::optional<ForumHistory> history = Read("abc", error);
  ASSERT_TRUE(history) << error.toStdString();
  // Four records but three members, as "a" is listed at ranks 1 and 3.
  EXPECT_EQ(history->crawls.back().members, 3);
  EXPECT_EQ(history->crawls.back().joined, 0);
  EXPECT_EQ(history->crawls.back().left, 0);
  EXPECT_EQ(history->newest.size(), 4u);  // the records as crawled
}

TEST_F(ForumHistoryTest, AForumWithoutACompleteCrawlIsOneSentence) {
  Record("abc", Members({"a"}), 1);
  Record("half", Members({"a"}), 2, CrawlStatus::kBlocked);
  QString error;
  // Two different failures: "none" has no crawl at all, while "half" has one that was blocked,
  // which the sentence counts.
  EXPECT_FALSE(Read("none", error));
  EXPECT_EQ(error, "No crawl of none is recorded.");
  EXPECT_FALSE(Read("half", error));
  EXPECT_EQ(error, "No complete crawl of half is recorded (1 did not complete).");
  const std::optional<ForumHistory> one = Read("abc", error);
  ASSERT_TRUE(one);
  // A single complete crawl is enough for a history, but leaves nothing to compare it with.
  EXPECT_FALSE(one->HasPrevious());
  EXPECT_TRUE(one->previous.empty());
  EXPECT_EQ(one->newest.size(), 1u);
}

}  // namespace
}  // namespace velkaro
