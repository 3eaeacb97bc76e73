// Worker threads and the combined wait.
//
// A worker runs one job on a detached thread of its own while the job
// lasts. A thread whose job has ended waits a little (kIdleThreadMs) for
// the next job before it leaves, so a run's consecutive pages do not each
// start a thread; at most one thread waits so. The thread that
// started it waits for it with WaitForWorkerOrInput, which also wakes on
// window input and dispatches it, so the window keeps answering; there is
// no polling interval. A waiter that gives up asks the worker to stop and
// abandons it; the job must own (through shared pointers) everything it
// touches, so an abandoned worker never writes into freed memory.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class QAbstractEventDispatcher;

namespace velkaro {

enum class WaitOutcome { WorkerEnded, InputArrived, LimitReached };

// What a worker and its waiter share: the "ended" signal and a stop request.
class WorkerState {
 public:
  bool HasEnded() const;
  // Asks the job to end early; the job polls StopRequested().
  void RequestStop() { stop_.store(true); }
  bool StopRequested() const { return stop_.load(); }

 private:
  friend std::shared_ptr<WorkerState> StartWorker(std::function<void(const WorkerState&)> job);
  friend WaitOutcome WaitForWorkerOrInput(WorkerState& worker, std::int64_t limitMs);
  void MarkEnded();

  mutable std::mutex mutex_;
  std::condition_variable endedCondition_;
  bool ended_ = false;
  QAbstractEventDispatcher* waiter_ = nullptr;
  std::atomic<bool> stop_{false};
};

// How long a thread with no job waits for the next one before it ends.
inline constexpr int kIdleThreadMs = 2000;

// Runs `job` on a detached thread: the idle one, or a new one. Returns null
// when no thread could be started (the job then never runs).
std::shared_ptr<WorkerState> StartWorker(std::function<void(const WorkerState&)> job);

// Waits until the worker has ended, events arrive for this thread (they are
// dispatched before it returns) or `limitMs` passes. A limit of 0 or less
// gives LimitReached at once unless the worker has already ended.
WaitOutcome WaitForWorkerOrInput(WorkerState& worker, std::int64_t limitMs);

// Number of worker jobs that have started and not yet finished.
int LiveWorkerCount();

// How long a front end that is ending waits for requests it abandoned: they
// end within about a second; past this it leaves without them.
inline constexpr std::int64_t kShutdownWaitMs = 3000;

// Waits up to `limitMs` for every live worker to finish; true when none is left.
bool WaitForLiveWorkers(std::int64_t limitMs);

}  // namespace velkaro
