/*
 * Hands pages from the crawling thread to one writer thread through a queue under a single mutex.
 * Recording a page only pushes a job; the writer takes jobs in order and runs each database write
 * with the mutex free, so recording does not wait for the store. The first failure is kept for the
 * caller, and later jobs are still taken off the queue but not written.
 */
#include "cli/page_writer.h"

namespace velkaro {

PageWriter::PageWriter(StoreLocation location, std::int64_t crawl, CrawlOwner owner)
    : location_(std::move(location)),
      crawl_(crawl),
      owner_(std::move(owner)),
      thread_([this] { Loop(); }) {}

PageWriter::~PageWriter() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void PageWriter::Record(const PageProgress& progress, std::vector<MemberRecord> members) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(Job{progress, std::move(members), std::nullopt});
  }
  changed_.notify_all();
}

bool PageWriter::End(CrawlStatus status, QString& error) {
  std::unique_lock lock(mutex_);
  queue_.push_back(Job{{}, {}, status});
  changed_.notify_all();
  // An empty queue is not enough: the last job has left it while still being written, which busy_
  // shows.
  changed_.wait(lock, [this] { return queue_.empty() && !busy_; });
  if (!failed_) return true;
  error = failure_;
  return false;
}

QString PageWriter::Failure() const {
  std::lock_guard lock(mutex_);
  return failure_;
}

void PageWriter::Loop() {
  QString error;
  // The store's connection belongs to this thread: opened and closed here.
  std::unique_ptr<CrawlStore> store = CrawlStore::Connect(location_, error);
  if (!store) Fail(error);
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return !queue_.empty() || closing_; });
    // Closing alone does not end the loop, so jobs queued before the destructor ran are still
    // handled.
    if (queue_.empty()) break;
    const Job job = std::move(queue_.front());
    queue_.pop_front();
    busy_ = true;
    lock.unlock();
    // A failed connection sets failed_ too, so Write is not called with a null store.
    if (!failed_) Write(job, store.get());
    lock.lock();
    busy_ = false;
    changed_.notify_all();
  }
}

void PageWriter::Write(const Job& job, CrawlStore* store) {
  QString error;
  const bool written = job.end
                           ? store->EndCrawl(crawl_, *job.end, owner_, error)
                           : store->RecordPage(crawl_, job.progress, job.members, owner_, error);
  if (!written) Fail(error);
}

void PageWriter::Fail(const QString& sentence) {
  std::lock_guard lock(mutex_);
  if (!failed_) failure_ = sentence;
  failed_ = true;
}

}  // namespace velkaro
