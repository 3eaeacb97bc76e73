/*
 * Feeds a crawl's writes to the store from one background thread, through a queue guarded by a
 * mutex and a condition variable. The public methods push jobs or read the shared state; the loop
 * takes jobs from the front and hands them to the store without holding the lock. The first
 * failure is kept and stops later pages and heartbeats, but append marks and the end are still
 * tried. The thread is detached and shares ownership of the state, so the object can go away while
 * a write is still running.
 */
#include "history/page_writer.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace velkaro {
namespace {

// How long the destructor lets the thread finish before leaving it.
constexpr std::chrono::milliseconds kClosingWait{1000};

enum class JobKind { kPage, kBeat, kAppendMark, kEnd };

struct Job {
  JobKind kind = JobKind::kPage;
  PageProgress progress;
  std::vector<MemberRecord> members;
  CrawlStatus end = CrawlStatus::kFailed;
  AppendMark mark;
};

}  // namespace

struct PageWriter::State {
  StoreLocation location;
  std::int64_t crawl = 0;
  CrawlOwner owner;
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::deque<Job> queue;
  bool busy = false;     // a job is being written
  bool closing = false;  // no more jobs come
  bool done = false;     // the thread has left its loop
  bool failed = false;
  QString failure;

  void Push(Job job) {
    {
      std::lock_guard lock(mutex);
      queue.push_back(std::move(job));
    }
    changed.notify_all();
  }
  void Fail(const QString& sentence) {
    std::lock_guard lock(mutex);
    if (!failed) failure = sentence;
    failed = true;
  }
  void Write(const Job& job, CrawlStore& store);
  void Loop();
};

void PageWriter::State::Write(const Job& job, CrawlStore& store) {
  QString error;
  switch (job.kind) {
    case JobKind::kPage:
      // Reading `failed` needs no lock here: it is set only in Fail, which only this thread calls.
      if (!failed && !store.RecordPage(crawl, job.progress, job.members, owner, error)) Fail(error);
      break;
    case JobKind::kBeat:
      if (!failed && !store.Beat(crawl, owner, error)) Fail(error);
      break;
    case JobKind::kAppendMark:
      if (!store.SetAppendMark(crawl, job.mark, owner, error)) Fail(error);
      break;
    case JobKind::kEnd:
      // After a failed page too: the crawl then ends as failed, not
      // running for ever.
      if (!store.EndCrawl(crawl, job.end, owner, error)) Fail(error);
      break;
  }
}

void PageWriter::State::Loop() {
  QString error;
  // The store's connection belongs to this thread: opened and closed here.
  std::unique_ptr<CrawlStore> store = CrawlStore::Connect(location, error);
  if (!store) Fail(error);
  std::unique_lock lock(mutex);
  for (;;) {
    // Closing does not cut the queue short: the loop leaves only once the queue is empty, so an
    // end queued just before destruction still gets its turn.
    changed.wait(lock, [this] { return !queue.empty() || closing; });
    if (queue.empty()) break;
    const Job job = std::move(queue.front());
    queue.pop_front();
    busy = true;
    lock.unlock();
    // Without a connection the jobs are still taken off and dropped, so those waiting see the
    // queue shrink rather than wait out their limit.
    if (store) Write(job, *store);
    lock.lock();
    busy = false;
    changed.notify_all();
  }
  lock.unlock();
  // Closing the connection may take long, so it happens unlocked; a mutex held here would keep the
  // destructor from timing out its wait.
  store.reset();
  lock.lock();
  done = true;
  changed.notify_all();
}

PageWriter::PageWriter(StoreLocation location, std::int64_t crawl, CrawlOwner owner)
    : state_(std::make_shared<State>()) {
  state_->location = std::move(location);
  state_->crawl = crawl;
  state_->owner = std::move(owner);
  std::thread([state = state_] { state->Loop(); }).detach();
}

PageWriter::~PageWriter() {
  std::unique_lock lock(state_->mutex);
  state_->closing = true;
  state_->changed.notify_all();
  state_->changed.wait_for(lock, kClosingWait, [this] { return state_->done; });
}

void PageWriter::Record(const PageProgress& progress, std::vector<MemberRecord> members) {
  state_->Push(Job{JobKind::kPage, progress, std::move(members), {}, {}});
}

void PageWriter::Beat() {
  state_->Push(Job{JobKind::kBeat, {}, {}, {}, {}});
}

void PageWriter::SetAppendMark(const AppendMark& mark) {
  state_->Push(Job{JobKind::kAppendMark, {}, {}, {}, mark});
}

void PageWriter::End(CrawlStatus status) {
  state_->Push(Job{JobKind::kEnd, {}, {}, status, {}});
}

bool PageWriter::WaitUntilPending(std::size_t pending, std::chrono::milliseconds limit) const {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, limit, [this, pending] {
    // The job in hand has left the queue but is not written yet: two queued and one busy make 3
    // pending.
    return state_->queue.size() + (state_->busy ? 1 : 0) <= pending;
  });
}

bool PageWriter::Failed() const {
  std::lock_guard lock(state_->mutex);
  return state_->failed;
}

QString PageWriter::Failure() const {
  std::lock_guard lock(state_->mutex);
  return state_->failure;
}

}  // namespace velkaro
