// Which crawls are compared: the newest complete crawl with the complete
// crawl of the same pages before it, never with a crawl of other pages
// that happens to lie between them.
#include <gtest/gtest.h>

#include "history/crawl_pairs.h"
#include "history/newest_crawls.h"
#include "support/servers.h"

namespace velkaro {
namespace {

using testing::TempDir;

class CrawlPairsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    location_.path = QString::fromStdString(dir_.Path() + "/crawls.db");
    QString error;
    store_ = CrawlStore::Open(location_, StoreUse::kRecord, error);
    // A fatal failure in SetUp keeps the test body from running, so the tests can use store_
    // without checking it.
    ASSERT_TRUE(store_) << error.toStdString();
  }

  // A complete crawl of pages 1 to `lastPage`, one member a page, whose
  // names begin with `prefix`; its id.
  std::int64_t CompleteCrawl(std::int64_t lastPage, const std::string& prefix) {
    QString error;
    const CrawlOwner me = ThisProcess();
    const std::optional<ClaimedCrawl> claimed =
        store_->Claim(CrawlRequest{QStringLiteral("abc"), 1, lastPage, true}, me, error);
    // ASSERT_TRUE can't be used in a function that returns a value, so a failed claim is reported
    // here and the function returns 0.
    EXPECT_TRUE(claimed) << error.toStdString();
    if (!claimed) return 0;
    const std::int64_t id = claimed->crawl.id;
    for (std::int64_t page = 1; page <= lastPage; ++page) {
      MemberRecord member;
      member.page = page;
      member.rank = page;
      // The names depend only on prefix and page: two crawls with prefix "a" and 3 pages both list
      // a1, a2 and a3, and so show no difference when compared.
      member.name = member.rawName = prefix + std::to_string(page);
      EXPECT_TRUE(store_->RecordPage(id, {page, page, lastPage}, {member}, me, error))
          << error.toStdString();
    }
    EXPECT_TRUE(store_->EndCrawl(id, CrawlStatus::kComplete, me, error)) << error.toStdString();
    return id;
  }

  // Members are destroyed in reverse order, so store_ goes while dir_, which holds its file, still
  // exists.
  TempDir dir_;
  StoreLocation location_;
  std::unique_ptr<CrawlStore> store_;
};

TEST_F(CrawlPairsTest, TheNewestIsComparedWithTheCompleteCrawlOfItsPagesBeforeIt) {
  const std::int64_t week1 = CompleteCrawl(3, "a");
  // Its names b1 and b2 occur in neither week. Were it taken as the older crawl, the diff below
  // would not be empty.
  CompleteCrawl(2, "b");  // a shorter crawl between the two weeks
  const std::int64_t week2 = CompleteCrawl(3, "a");
  QString error;
  const std::optional<ComparedCrawls> compared = CompareNewestCrawls(*store_, "abc", error);
  ASSERT_TRUE(compared) << error.toStdString();
  EXPECT_EQ(compared->older.id, week1);
  EXPECT_EQ(compared->newer.id, week2);
  EXPECT_TRUE(compared->diff.joined.empty());
  EXPECT_TRUE(compared->diff.left.empty());
}

TEST_F(CrawlPairsTest, CrawlsOfOtherPagesAreNotComparedAndTheSentenceSaysWhy) {
  CompleteCrawl(3, "a");
  CompleteCrawl(2, "b");
  QString error;
  EXPECT_FALSE(CompareNewestCrawls(*store_, "abc", error));
  // The sentence gives the pages of the newest complete crawl, 1-2, not those of the 1-3 crawl
  // before it.
  EXPECT_EQ(error,
            QStringLiteral("abc 最近一次完整的提取（第 1-2 页）之前没有同样页数的完整提取。"))
      << error.toStdString();
}

TEST(CommonPagesTest, OtherPagesAreComparedOnlyOnThoseBothReadWhole) {
  Crawl shorter;
  shorter.id = 1;
  shorter.firstPage = 1;
  shorter.lastPageAsked = 5;
  shorter.lastPage = 5;
  // Copying first leaves the two crawls different only in id and pages.
  Crawl longer = shorter;
  longer.id = 2;
  longer.firstPage = 3;
  longer.lastPageAsked = 9;
  longer.lastPage = 9;
  QString error;
  const std::optional<CommonPages> common = PagesToCompare(shorter, longer, error);
  ASSERT_TRUE(common) << error.toStdString();
  // Pages 1-5 and 3-9 overlap in 3-5: the later of the two starts and the earlier of the two ends.
  EXPECT_EQ(common->first, 3);
  EXPECT_EQ(common->last, 5);
  EXPECT_TRUE(common->onlyThoseBothRead);
  // With pages 6-9 against 1-5 nothing overlaps, so there is no result and the error says why.
  longer.firstPage = 6;
  EXPECT_FALSE(PagesToCompare(shorter, longer, error));
  EXPECT_TRUE(error.contains(QStringLiteral("no page in common"))) << error.toStdString();
}

}  // namespace
}  // namespace velkaro
