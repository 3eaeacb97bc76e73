#include "platform/worker.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <climits>
#include <deque>
#include <system_error>
#include <thread>

#include "platform/uptime.h"

namespace velkaro {
namespace {

std::mutex liveMutex;
std::condition_variable liveCondition;
int liveWorkers = 0;

void ChangeLiveCount(int delta) {
  std::lock_guard lock(liveMutex);
  liveWorkers += delta;
  liveCondition.notify_all();
}

constexpr int kMaxIdleThreads = 1;

// A job's work, and what announces its end to whoever waits for it.
struct PoolJob {
  std::function<void()> work;
  std::function<void()> announceEnd;
};

// Jobs waiting for a thread, and the threads that will take one. Never
// destroyed: an idle detached thread may still wait on it at exit.
struct ThreadPool {
  std::mutex mutex;
  std::condition_variable jobArrived;
  std::deque<PoolJob> jobs;
  int idleThreads = 0;       // waiting for a job
  int finishingThreads = 0;  // announcing a job's end; they look for a job next
};

ThreadPool& Pool() {
  static ThreadPool* pool = new ThreadPool;
  return *pool;
}

// A pool thread: runs jobs until none comes for kIdleThreadMs, or another
// thread is already idle.
void RunPoolThread() {
  ThreadPool& pool = Pool();
  std::unique_lock lock(pool.mutex);
  for (;;) {
    if (pool.jobs.empty()) {
      if (pool.idleThreads >= kMaxIdleThreads) return;
      ++pool.idleThreads;
      pool.jobArrived.wait_for(lock, std::chrono::milliseconds(kIdleThreadMs),
                               [&] { return !pool.jobs.empty(); });
      --pool.idleThreads;
      if (pool.jobs.empty()) return;
    }
    PoolJob job = std::move(pool.jobs.front());
    pool.jobs.pop_front();
    lock.unlock();
    job.work();
    job.work = nullptr;  // what the job holds is let go before the thread idles
    // Counted as free before the end is announced: the job that the waiter
    // starts next finds this thread instead of starting another.
    lock.lock();
    ++pool.finishingThreads;
    lock.unlock();
    job.announceEnd();
    job.announceEnd = nullptr;
    lock.lock();
    --pool.finishingThreads;
  }
}

// Hands `job` to a free thread, or to a new one; false when no thread
// could be started.
bool RunOnPoolThread(PoolJob job) {
  ThreadPool& pool = Pool();
  std::lock_guard lock(pool.mutex);
  pool.jobs.push_back(std::move(job));
  if (pool.idleThreads + pool.finishingThreads >= static_cast<int>(pool.jobs.size())) {
    pool.jobArrived.notify_one();
    return true;
  }
  try {
    std::thread(RunPoolThread).detach();
  } catch (const std::system_error&) {
    pool.jobs.pop_back();
    return false;
  }
  return true;
}

}  // namespace

bool WorkerState::HasEnded() const {
  std::lock_guard lock(mutex_);
  return ended_;
}

void WorkerState::MarkEnded() {
  std::lock_guard lock(mutex_);
  ended_ = true;
  endedCondition_.notify_all();
  if (waiter_ != nullptr) waiter_->wakeUp();
}

std::shared_ptr<WorkerState> StartWorker(std::function<void(const WorkerState&)> job) {
  auto state = std::make_shared<WorkerState>();
  ChangeLiveCount(+1);
  const bool started = RunOnPoolThread({[state, job = std::move(job)] { job(*state); },
                                        [state] {
                                          state->MarkEnded();
                                          ChangeLiveCount(-1);
                                        }});
  if (!started) {
    ChangeLiveCount(-1);
    return nullptr;
  }
  // The woken thread often waits for this thread's core; the caller goes on
  // working (a run picks the last page's names out meanwhile), and the job
  // would not start until that work is done. Letting it go first costs the
  // caller a few microseconds and sends the job's request that much sooner.
  std::this_thread::yield();
  return state;
}

WaitOutcome WaitForWorkerOrInput(WorkerState& worker, std::int64_t limitMs) {
  QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
  std::unique_lock lock(worker.mutex_);
  if (worker.ended_) return WaitOutcome::WorkerEnded;
  if (limitMs <= 0) return WaitOutcome::LimitReached;
  if (dispatcher == nullptr) {
    // No event loop on this thread: nothing to dispatch, wait for the end alone.
    worker.endedCondition_.wait_for(lock, std::chrono::milliseconds(limitMs),
                                    [&] { return worker.ended_; });
    return worker.ended_ ? WaitOutcome::WorkerEnded : WaitOutcome::LimitReached;
  }
  worker.waiter_ = dispatcher;
  lock.unlock();

  const std::int64_t deadline = UptimeMs() + limitMs;
  QTimer limitTimer;
  limitTimer.setSingleShot(true);
  limitTimer.setTimerType(Qt::PreciseTimer);
  limitTimer.start(static_cast<int>(std::min<std::int64_t>(limitMs, INT_MAX)));
  QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);

  lock.lock();
  worker.waiter_ = nullptr;
  if (worker.ended_) return WaitOutcome::WorkerEnded;
  return UptimeMs() >= deadline ? WaitOutcome::LimitReached : WaitOutcome::InputArrived;
}

int LiveWorkerCount() {
  std::lock_guard lock(liveMutex);
  return liveWorkers;
}

bool WaitForLiveWorkers(std::int64_t limitMs) {
  std::unique_lock lock(liveMutex);
  return liveCondition.wait_for(lock, std::chrono::milliseconds(std::max<std::int64_t>(limitMs, 0)),
                                [] { return liveWorkers == 0; });
}

}  // namespace velkaro
