// Writes a recorded crawl's pages on a thread of its own, with its own
// connection to the store, so that a page's transaction runs while the run
// fetches and reads the next page. Jobs are written in the order they
// come: pages, each in its own transaction, heartbeats, then the crawl's
// end. A process that dies loses at most the pages still queued, which
// were never recorded: continuing asks for them again.
//
// The thread may hang on a database that stops answering: every wait for
// it is bounded by the caller, and a writer given up on is left to the
// process's exit (its state outlives the object).
#pragma once

#include <QString>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "store/crawl_store.h"

namespace velkaro {

class PageWriter {
 public:
  // Starts the thread; it opens the store at `location` for `crawl`.
  PageWriter(StoreLocation location, std::int64_t crawl, CrawlOwner owner);
  // Lets the thread finish what is queued, then ends it; a thread still
  // busy after a short while is left to the process's exit.
  ~PageWriter();
  PageWriter(const PageWriter&) = delete;
  PageWriter& operator=(const PageWriter&) = delete;

  // Queues a page's end with its members (none for a page not fetched);
  // dropped once a write failed.
  void Record(const PageProgress& progress, std::vector<MemberRecord> members);
  // Queues a renewal of the owner's heartbeat.
  void Beat();
  // Queues the crawl's append mark (where its names begin in the file).
  void SetAppendMark(const AppendMark& mark);
  // Queues the crawl's end: written even after a page failed to be.
  void End(CrawlStatus status);
  // Waits up to `limit` until at most `pending` jobs are left unwritten;
  // false when they are not by then.
  [[nodiscard]] bool WaitUntilPending(std::size_t pending, std::chrono::milliseconds limit) const;
  // True once a write failed: later pages are dropped.
  [[nodiscard]] bool Failed() const;
  // The first failure's sentence.
  [[nodiscard]] QString Failure() const;

 private:
  struct State;
  std::shared_ptr<State> state_;  // shared with the thread
};

}  // namespace velkaro
