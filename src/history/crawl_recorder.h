// The view that records a run in the crawl store: it stands in front of
// the command line's own view, passes every call on, and besides keeps
// each fetched page's member records. When the page ends, its records and
// the crawl's progress go to the store in one transaction (written by a
// PageWriter on its own thread, in order, while the run goes on, at most a
// page behind it). When the run starts, the pages of a crawl taken up
// again are replayed into the view behind first, so its output is the
// whole crawl's, and the progress it sees counts the whole crawl.
//
// The crawl's end is written only by Finish, once the output is in place:
// a crawl marked complete always has its output.
//
// A page that cannot be recorded ends the run by default: going on would
// leave a hole that continuing could not find. A recorder made with
// StoreFailure::kRunGoesOn instead lets the run go on unrecorded from
// there (the crawl ends failed), and says so once. A stop request is honoured within about
// a second whatever the database does: the crawl is then left as the
// store last had it.
#pragma once

#include <QTimer>
#include <cstdio>

#include <functional>
#include <memory>

#include "history/crawl_replay.h"
#include "history/crawl_session.h"
#include "history/forwarding_view.h"
#include "history/page_writer.h"

namespace velkaro {

// What a store that cannot be written does to the run.
enum class StoreFailure { kEndsRun, kRunGoesOn };

class CrawlRecorder : public ForwardingView {
 public:
  // Records into `session`'s crawl; says failures on `errors` (none: not written).
  CrawlRecorder(RunView& inner, CrawlSession& session, std::FILE* errors,
                StoreFailure onFailure = StoreFailure::kEndsRun);
  // Calls `told` with the sentence when something first cannot be recorded.
  void TellFailure(std::function<void(const QString&)> told) { told_ = std::move(told); }

  bool ShouldStop() const override;
  bool WantsMemberRecords() const override { return true; }
  void AppendMembers(const std::vector<MemberRecord>& members) override;
  void OnRunStarted(const RunProgress& progress) override;
  void OnPageStarted(const RunProgress& progress) override;
  void OnPageEnded(const RunProgress& progress, const PageOutcome& outcome) override;
  void OnPageRetrying(const RunProgress& progress, const PageRetry& retry) override;
  void OnRunPausing(const RunProgress& progress, const RunPause& pause) override;
  void OnRunResumed(const RunProgress& progress) override;
  void OnRunSlowed(const RunProgress& progress, std::int64_t delayMs) override;
  void OnRunEnded(const RunProgress& progress, RunEnd end) override;

  // Writes the crawl's end once the run has ended and its output is
  // in place (`outputInPlace`; else the crawl is failed, to be finished by
  // the same command), after the append `mark` of the names the run
  // appended to a file. False when it could not be written.
  bool Finish(bool outputInPlace, const std::optional<AppendMark>& mark);
  // True once something could not be recorded or replayed.
  [[nodiscard]] bool Failed() const { return failed_ || writer_->Failed(); }
  // The crawl the run is recorded into.
  [[nodiscard]] std::int64_t CrawlId() const { return session_.claimed.crawl.id; }
  // True when the store did not answer in time after a stop: its thread
  // may still hang, so the process must leave without waiting for it.
  [[nodiscard]] bool GaveUpOnTheStore() const { return gaveUp_; }

 private:
  void Fail(const QString& sentence);
  // The run's progress as the whole crawl's: from the crawl's first page,
  // with the names replayed.
  [[nodiscard]] RunProgress WholeCrawl(RunProgress progress) const;
  // Waits until at most `pending` writes are left; gives up about a second
  // after a stop request. False when it gave up.
  bool WaitForWriter(std::size_t pending);

  CrawlSession& session_;
  std::FILE* errors_;
  StoreFailure onFailure_;
  std::function<void(const QString&)> told_;
  std::vector<MemberRecord> page_;  // the records of the page in flight
  bool failed_ = false;
  bool gaveUp_ = false;
  std::optional<CrawlStatus> status_;  // how the run ended, once it has
  ReplayedPages replayed_;
  std::unique_ptr<PageWriter> writer_;
  QTimer heartbeat_;  // beats while the run waits (retries, pauses)
};

// The status a crawl gets from how its run ended.
[[nodiscard]] CrawlStatus CrawlStatusOf(RunEnd end, const RunProgress& progress);

}  // namespace velkaro
