/*
 * Passes a run's events to the inner view while handing each ended page to a writer thread. Member
 * records gather in a buffer that is cleared at each page's start and end, and progress is widened
 * to the whole crawl before it is forwarded. Failures can come from the replay or the writer; the
 * first is reported, and the failure policy decides whether the run stops. Finish must follow
 * OnRunEnded, which leaves the status that Finish writes.
 */
#include "history/crawl_recorder.h"

#include "platform/uptime.h"

namespace velkaro {
namespace {

// A check of the stop request while waiting for the store.
constexpr std::chrono::milliseconds kStopCheck{100};
// How long a stopped run still waits for the store.
constexpr std::int64_t kWaitAfterStopMs = 1000;
// Writes the run may be ahead of the store: the page being written.
constexpr std::size_t kPagesAhead = 1;

}  // namespace

CrawlRecorder::CrawlRecorder(RunView& inner, CrawlSession& session, std::FILE* errors,
                             StoreFailure onFailure)
    : ForwardingView(inner),
      session_(session),
      errors_(errors),
      onFailure_(onFailure),
      writer_(
          std::make_unique<PageWriter>(session.location, session.claimed.crawl.id, session.owner)) {
  heartbeat_.setInterval(static_cast<int>(kHeartbeatMs));
  // On the writer's thread: a database that hangs never holds the run.
  QObject::connect(&heartbeat_, &QTimer::timeout, [this] { writer_->Beat(); });
}

bool CrawlRecorder::ShouldStop() const {
  // A failed store stops the run only under kEndsRun, but giving up on a store that does not
  // answer stops it under either policy.
  return (onFailure_ == StoreFailure::kEndsRun && Failed()) || gaveUp_ || Inner().ShouldStop();
}

void CrawlRecorder::AppendMembers(const std::vector<MemberRecord>& members) {
  page_.insert(page_.end(), members.begin(), members.end());
  if (Inner().WantsMemberRecords()) Inner().AppendMembers(members);
}

void CrawlRecorder::OnRunStarted(const RunProgress& progress) {
  // The inner view hears of the start before the replay fills it. The replayed names are not
  // counted yet in this call, only in the later ones.
  ForwardingView::OnRunStarted(WholeCrawl(progress));
  heartbeat_.start();
  const ClaimedCrawl& claimed = session_.claimed;
  if (!claimed.continued) return;
  QString error;
  if (!ReplayRecordedPages(*session_.store, claimed.crawl.id, claimed.crawl.lastPage, Inner(),
                           replayed_, error))
    Fail(error);
}

void CrawlRecorder::OnPageStarted(const RunProgress& progress) {
  page_.clear();
  ForwardingView::OnPageStarted(WholeCrawl(progress));
}

void CrawlRecorder::OnPageEnded(const RunProgress& progress, const PageOutcome& outcome) {
  // After a failure no further page goes to the writer, so the record does not resume behind a
  // gap.
  if (!Failed()) {
    // A failed or blocked page is still recorded for its progress, but without members, so a
    // partly read page leaves no names behind.
    const bool fetched = !outcome.failed && !outcome.blocked;
    writer_->Record({progress.page, progress.lastCompletePage, progress.forumPageCount},
                    fetched ? std::move(page_) : std::vector<MemberRecord>());
  }
  page_.clear();  // valid after a move
  ForwardingView::OnPageEnded(WholeCrawl(progress), outcome);
  // The run goes on while this page is written, not further: a store that
  // stops answering holds the run instead of letting pages go unrecorded.
  WaitForWriter(kPagesAhead);
  if (writer_->Failed()) Fail(writer_->Failure());
}

void CrawlRecorder::OnPageRetrying(const RunProgress& progress, const PageRetry& retry) {
  ForwardingView::OnPageRetrying(WholeCrawl(progress), retry);
}

void CrawlRecorder::OnRunPausing(const RunProgress& progress, const RunPause& pause) {
  ForwardingView::OnRunPausing(WholeCrawl(progress), pause);
}

void CrawlRecorder::OnRunResumed(const RunProgress& progress) {
  ForwardingView::OnRunResumed(WholeCrawl(progress));
}

void CrawlRecorder::OnRunSlowed(const RunProgress& progress, std::int64_t delayMs) {
  ForwardingView::OnRunSlowed(WholeCrawl(progress), delayMs);
}

void CrawlRecorder::OnRunEnded(const RunProgress& progress, RunEnd end) {
  heartbeat_.stop();
  // Waits for every queued page, so that a failure in the last write still counts towards the
  // status.
  WaitForWriter(0);
  if (writer_->Failed()) Fail(writer_->Failure());
  status_ = Failed() ? CrawlStatus::kFailed : CrawlStatusOf(end, progress);
  ForwardingView::OnRunEnded(WholeCrawl(progress), end);
}

bool CrawlRecorder::Finish(bool outputInPlace, const std::optional<AppendMark>& mark) {
  // Without a status the run never reached OnRunEnded, and after giving up another write would
  // only queue behind the stuck one.
  if (gaveUp_ || !status_) return false;
  CrawlStatus status = *status_;
  // Only a complete crawl is downgraded when its output is missing; stopped, blocked and failed
  // ones keep their status.
  if (!outputInPlace && status == CrawlStatus::kComplete) status = CrawlStatus::kFailed;
  if (mark) writer_->SetAppendMark(*mark);
  writer_->End(status);
  if (!WaitForWriter(0)) return false;
  if (writer_->Failed()) Fail(writer_->Failure());
  return !Failed();
}

RunProgress CrawlRecorder::WholeCrawl(RunProgress progress) const {
  progress.firstPage = session_.claimed.crawl.firstPage;
  // With 120 names replayed and 30 read by this run, the view sees 150.
  progress.namesSoFar += replayed_.names;
  return progress;
}

bool CrawlRecorder::WaitForWriter(std::size_t pending) {
  if (gaveUp_) return false;
  std::optional<std::int64_t> giveUpAtMs;
  while (!writer_->WaitUntilPending(pending, kStopCheck)) {
    if (!Inner().ShouldStop()) continue;
    // The second of grace starts when this loop first sees the stop, not when the wait began.
    // Without a stop request the loop waits as long as the store takes.
    if (!giveUpAtMs) giveUpAtMs = UptimeMs() + kWaitAfterStopMs;
    if (UptimeMs() >= *giveUpAtMs) {
      // Stays set for good: later waits return at once, ShouldStop turns true and Finish reports
      // false.
      gaveUp_ = true;
      return false;
    }
  }
  return true;
}

void CrawlRecorder::Fail(const QString& sentence) {
  // The same writer failure is seen again at later pages and at the end, so only the first
  // sentence is passed on.
  if (failed_) return;
  failed_ = true;
  if (errors_ != nullptr) std::fprintf(errors_, "velkaro: %s\n", qPrintable(sentence));
  if (told_) told_(sentence);
}

CrawlStatus CrawlStatusOf(RunEnd end, const RunProgress& progress) {
  switch (end) {
    case RunEnd::kCompleted:
      // A run that went through to its end still counts as failed if even one page is listed in
      // failedPages.
      return progress.failedPages.empty() ? CrawlStatus::kComplete : CrawlStatus::kFailed;
    case RunEnd::kStoppedAtRepeat:
      return CrawlStatus::kComplete;
    case RunEnd::kStopped:
      return CrawlStatus::kStopped;
    case RunEnd::kBlocked:
      return CrawlStatus::kBlocked;
    case RunEnd::kFailuresInARow:
    case RunEnd::kNoPageCount:
    case RunEnd::kPastLastPage:
      break;
  }
  return CrawlStatus::kFailed;
}

}  // namespace velkaro
