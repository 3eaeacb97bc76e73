// The pool of easy handles: one transfer per handle, the last one returned
// lent first.
#include "web/curl_session.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/worker.h"

namespace velkaro {
namespace {

// No worker of an earlier test may return a handle in between.
class CurlSessionTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(WaitForLiveWorkers(5000)); }
};

TEST_F(CurlSessionTest, HandlesLentTogetherAreDistinctAndTheLastReturnedComesBackFirst) {
  BorrowedHandle first = BorrowHandle();
  BorrowedHandle second = BorrowHandle();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first.get(), second.get());
  CURL* const returnedLast = second.get();
  first.reset();
  second.reset();
  BorrowedHandle next = BorrowHandle();
  EXPECT_EQ(next.get(), returnedLast) << "consecutive transfers would lose their connection";
}

TEST_F(CurlSessionTest, PoolKeepsOnlyAFewIdleHandles) {
  std::vector<BorrowedHandle> many;
  for (std::size_t i = 0; i < kIdleHandlesKept + 3; ++i) many.push_back(BorrowHandle());
  std::vector<CURL*> raw;
  for (const BorrowedHandle& handle : many) raw.push_back(handle.get());
  for (BorrowedHandle& handle : many) handle.reset();  // the first ones are closed
  std::vector<BorrowedHandle> again;
  for (std::size_t i = 0; i < kIdleHandlesKept; ++i) again.push_back(BorrowHandle());
  // The handles kept are the ones returned last, lent from the last back.
  for (std::size_t i = 0; i < kIdleHandlesKept; ++i)
    EXPECT_EQ(again[i].get(), raw[raw.size() - 1 - i]);
}

}  // namespace
}  // namespace velkaro
