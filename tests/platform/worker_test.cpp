/*
 * Starts jobs on worker threads and checks how the calling thread waits for them: a wait ends when
 * the worker ends, when input arrives or when the limit is reached. Most tests use a job that
 * sleeps in short steps and watches for a stop request, and a helper that goes on waiting through
 * input. The fixture checks after each test that no worker is still alive, so a test that starts a
 * long job has to ask it to stop. The last two tests check the clock and the event pump on their
 * own.
 */
#include "platform/worker.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <chrono>
#include <thread>

#include "platform/event_pump.h"
#include "platform/uptime.h"

namespace velkaro {
namespace {

// A job that runs until it is told to stop or `ms` have passed.
std::function<void(const WorkerState&)> SleepingJob(int ms) {
  // `ms` is captured by value because the job outlives this call. The stop request is looked at
  // about every 2 ms, so a stopped job ends quickly; with 0 it ends without sleeping.
  return [ms](const WorkerState& state) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!state.StopRequested() && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  };
}

// Waits on through input until the worker ends or the limit is reached. The deadline is fixed
// once, so input cannot lengthen the wait: after 100 ms of a 250 ms limit the next wait gets 150.
// Past the deadline the remainder is zero or negative, which ends the wait at once.
WaitOutcome WaitUntilNotInput(WorkerState& worker, std::int64_t limitMs) {
  const std::int64_t deadline = UptimeMs() + limitMs;
  WaitOutcome outcome;
  do {
    outcome = WaitForWorkerOrInput(worker, deadline - UptimeMs());
  } while (outcome == WaitOutcome::InputArrived);
  return outcome;
}

class WorkerWaitTest : public ::testing::Test {
 protected:
  // Three seconds is less than the 5 s some jobs would sleep, so a forgotten `RequestStop` fails
  // here.
  void TearDown() override { EXPECT_TRUE(WaitForLiveWorkers(3000)) << "a worker was left behind"; }
};

TEST_F(WorkerWaitTest, ReturnsAsSoonAsTheWorkerEnds) {
  auto worker = StartWorker(SleepingJob(100));
  ASSERT_NE(worker, nullptr);
  const std::int64_t start = UptimeMs();
  EXPECT_EQ(WaitUntilNotInput(*worker, 10000), WaitOutcome::WorkerEnded);
  const std::int64_t elapsed = UptimeMs() - start;
  // The clock is read after the job was started, so slightly less than its 100 ms may be left to
  // measure.
  EXPECT_GE(elapsed, 90);
  EXPECT_LT(elapsed, 5000) << "it waited for its limit (10 s), not for the worker";
  EXPECT_TRUE(worker->HasEnded());
}

TEST_F(WorkerWaitTest, DispatchesInputThatArrivesDuringTheWait) {
  auto worker = StartWorker(SleepingJob(3000));
  bool timerFired = false, postedRan = false;
  QTimer::singleShot(30, [&] { timerFired = true; });
  // The call is posted from another thread but runs on the application's thread, so the wait must
  // also wake for events from outside. Both flags are written and read on that one thread.
  std::thread poster([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&] { postedRan = true; }, Qt::QueuedConnection);
  });
  const std::int64_t start = UptimeMs();
  while (!(timerFired && postedRan) && UptimeMs() - start < 2000) {
    // The worker runs for 3 s, longer than this limit, and the loop gives up after 2 s, so input
    // should be what ends each wait.
    EXPECT_EQ(WaitForWorkerOrInput(*worker, 2500), WaitOutcome::InputArrived);
  }
  // The thread uses this function's variables and must be joined before they go.
  poster.join();
  EXPECT_TRUE(timerFired);
  EXPECT_TRUE(postedRan);
  EXPECT_LT(UptimeMs() - start, 1000) << "input waited for the worker";
  worker->RequestStop();
}

TEST_F(WorkerWaitTest, KeepsTheLimit) {
  auto worker = StartWorker(SleepingJob(5000));
  const std::int64_t start = UptimeMs();
  EXPECT_EQ(WaitUntilNotInput(*worker, 250), WaitOutcome::LimitReached);
  const std::int64_t elapsed = UptimeMs() - start;
  EXPECT_GE(elapsed, 250);
  // Well before the worker's end (5 s); ten times the limit for a busy machine.
  EXPECT_LT(elapsed, 2500);
  worker->RequestStop();
  EXPECT_TRUE(WaitForLiveWorkers(1000));
  EXPECT_EQ(LiveWorkerCount(), 0);
}

TEST_F(WorkerWaitTest, LimitOfZeroOrLessEndsAtOnceUnlessTheWorkerHasEnded) {
  auto slow = StartWorker(SleepingJob(5000));
  // A limit of zero or less makes the wait a mere look at the worker's state.
  EXPECT_EQ(WaitForWorkerOrInput(*slow, 0), WaitOutcome::LimitReached);
  EXPECT_EQ(WaitForWorkerOrInput(*slow, -5), WaitOutcome::LimitReached);
  slow->RequestStop();
  auto quick = StartWorker(SleepingJob(0));
  EXPECT_EQ(WaitUntilNotInput(*quick, 2000), WaitOutcome::WorkerEnded);
  // The worker's end is checked before the limit: the same zero now reports that it ended.
  EXPECT_EQ(WaitForWorkerOrInput(*quick, 0), WaitOutcome::WorkerEnded);
}

// The timer fires inside the outer wait and starts a second wait there. The outer job ends after
// 150 ms while the inner one still runs, yet the outer wait can return only once the timer's
// function has, so "inner" comes first.
TEST_F(WorkerWaitTest, NestedWaitFinishesBeforeTheOuterOne) {
  auto outer = StartWorker(SleepingJob(150));
  std::vector<std::string> order;
  QTimer::singleShot(10, [&] {
    auto inner = StartWorker(SleepingJob(300));
    WaitUntilNotInput(*inner, 5000);
    order.push_back("inner");
  });
  EXPECT_EQ(WaitUntilNotInput(*outer, 5000), WaitOutcome::WorkerEnded);
  order.push_back("outer");
  EXPECT_EQ(order, (std::vector<std::string>{"inner", "outer"}));
}

// How many jobs the calling thread has run.
thread_local int jobsOnThisThread = 0;

TEST_F(WorkerWaitTest, ConsecutiveJobsRunOnOneThread) {
  std::vector<int> seen;
  for (int i = 0; i < 3; ++i) {
    int jobNumber = 0;
    // The job writes to a local variable by reference, which is read only after the wait has
    // reported the worker's end.
    auto worker = StartWorker([&jobNumber](const WorkerState&) { jobNumber = ++jobsOnThisThread; });
    ASSERT_NE(worker, nullptr);
    ASSERT_EQ(WaitUntilNotInput(*worker, 3000), WaitOutcome::WorkerEnded);
    seen.push_back(jobNumber);
  }
  // Counted from the first: the thread may have run jobs of earlier tests.
  EXPECT_EQ(seen, (std::vector<int>{seen[0], seen[0] + 1, seen[0] + 2}))
      << "a thread was started per job";
}

// The first job still occupies its thread for up to 3 s, so the next job must run on another;
// queued behind it, it would miss the 1 s bound.
TEST_F(WorkerWaitTest, AnAbandonedWorkerDoesNotHoldUpTheNextJob) {
  auto abandoned = StartWorker(SleepingJob(3000));
  EXPECT_EQ(WaitUntilNotInput(*abandoned, 20), WaitOutcome::LimitReached);
  auto next = StartWorker(SleepingJob(0));
  const std::int64_t start = UptimeMs();
  EXPECT_EQ(WaitUntilNotInput(*next, 2000), WaitOutcome::WorkerEnded);
  EXPECT_LT(UptimeMs() - start, 1000);
  EXPECT_FALSE(abandoned->HasEnded());
  abandoned->RequestStop();
}

TEST(UptimeTest, IsMonotonicMilliseconds) {
  const std::int64_t a = UptimeMs();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const std::int64_t b = UptimeMs();
  EXPECT_GE(b - a, 20);
  EXPECT_LT(b - a, 500);
}

TEST(EventPumpTest, DispatchesWaitingEventsAndReturns) {
  int ran = 0;
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [&] { ++ran; }, Qt::QueuedConnection);
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [&] { ++ran; }, Qt::QueuedConnection);
  // Both calls were queued and have not run yet; one pump must run the two of them.
  PumpEvents();
  EXPECT_EQ(ran, 2);
}

}  // namespace
}  // namespace velkaro
