// Writes a recorded crawl's pages on a thread of its own, with its own
// connection to the store, so that a page's transaction runs while the run
// fetches and reads the next page. Pages are written in the order they
// come, each in its own transaction, then the crawl's end. A process that
// dies loses at most the pages still queued, which were never recorded:
// continuing asks for them again.
#pragma once

#include <QString>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "store/crawl_store.h"

namespace velkaro {

class PageWriter {
 public:
  // Starts the thread; it opens the store at `location` for `crawl`.
  PageWriter(StoreLocation location, std::int64_t crawl, CrawlOwner owner);
  // Finishes what is queued, then ends the thread.
  ~PageWriter();
  PageWriter(const PageWriter&) = delete;
  PageWriter& operator=(const PageWriter&) = delete;

  // Queues a page's end with its members (none for a page not fetched).
  void Record(const PageProgress& progress, std::vector<MemberRecord> members);
  // Queues the crawl's end, then waits until everything queued is written;
  // false, with the first failure's sentence, when anything was not.
  [[nodiscard]] bool End(CrawlStatus status, QString& error);
  // True once a write failed: later pages are dropped.
  [[nodiscard]] bool Failed() const { return failed_; }
  // The first failure's sentence.
  [[nodiscard]] QString Failure() const;

 private:
  struct Job {
    PageProgress progress;
    std::vector<MemberRecord> members;
    std::optional<CrawlStatus> end;  // the crawl's end instead of a page
  };

  void Loop();
  void Write(const Job& job, CrawlStore* store);
  void Fail(const QString& sentence);

  StoreLocation location_;
  std::int64_t crawl_;
  CrawlOwner owner_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job> queue_;
  bool busy_ = false;     // a job is being written
  bool closing_ = false;  // no more jobs come
  std::atomic<bool> failed_{false};
  QString failure_;
  std::thread thread_;  // last: it starts once the members above exist
};

}  // namespace velkaro
