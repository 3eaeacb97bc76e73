/*
 * Gathers the member records of the page in flight, queues them for writing when that page ends,
 * and turns the run's end into a stored status. Run events also go on to the inner view. Failures
 * of the heartbeat, the replay and the writer meet in Fail, whose flag makes ShouldStop true.
 */
#include "cli/crawl_recorder.h"

#include "cli/crawl_replay.h"

namespace velkaro {

CrawlRecorder::CrawlRecorder(RunView& inner, CrawlSession& session, std::FILE* errors)
    : ForwardingView(inner),
      session_(session),
      errors_(errors),
      writer_(
          std::make_unique<PageWriter>(session.location, session.claimed.crawl.id, session.owner)) {
  heartbeat_.setInterval(static_cast<int>(kHeartbeatMs));
  // The timer is a member, so this connection goes when the recorder does and the captured this
  // stays valid.
  QObject::connect(&heartbeat_, &QTimer::timeout, [this] {
    QString error;
    if (!session_.store->Beat(session_.claimed.crawl.id, session_.owner, error)) Fail(error);
  });
}

void CrawlRecorder::AppendMembers(const std::vector<MemberRecord>& members) {
  page_.insert(page_.end(), members.begin(), members.end());
  // WantsMemberRecords is true here whatever the inner view wants, so the inner view is asked
  // before it gets any.
  if (Inner().WantsMemberRecords()) Inner().AppendMembers(members);
}

void CrawlRecorder::OnRunStarted(const RunProgress& progress) {
  // The inner view has to hear of the start before replayed names reach it.
  ForwardingView::OnRunStarted(progress);
  heartbeat_.start();
  const ClaimedCrawl& claimed = session_.claimed;
  if (!claimed.continued) return;
  std::int64_t replayed = 0;
  QString error;
  if (!ReplayRecordedPages(*session_.store, claimed.crawl.id, claimed.crawl.lastPage, Inner(),
                           replayed, error))
    Fail(error);
}

void CrawlRecorder::OnPageStarted(const RunProgress& progress) {
  page_.clear();
  ForwardingView::OnPageStarted(progress);
}

void CrawlRecorder::OnPageEnded(const RunProgress& progress, const PageOutcome& outcome) {
  // The writer fails on its own thread; its sentence is picked up here, on the run's side.
  if (writer_->Failed()) Fail(writer_->Failure());
  if (!failed_) {
    // A failed or blocked page is still recorded with its progress, but with no members.
    const bool fetched = !outcome.failed && !outcome.blocked;
    writer_->Record({progress.page, progress.lastCompletePage, progress.forumPageCount},
                    fetched ? std::move(page_) : std::vector<MemberRecord>());
  }
  page_.clear();  // valid after a move
  ForwardingView::OnPageEnded(progress, outcome);
}

void CrawlRecorder::OnRunEnded(const RunProgress& progress, RunEnd end) {
  heartbeat_.stop();
  QString error;
  // A recording failure outranks the run's own end: even kCompleted is then stored as kFailed.
  const CrawlStatus status = Failed() ? CrawlStatus::kFailed : CrawlStatusOf(end, progress);
  if (!writer_->End(status, error)) Fail(error);
  ForwardingView::OnRunEnded(progress, end);
}

void CrawlRecorder::Fail(const QString& sentence) {
  // Only the first failure is printed; later ones are mostly its consequences.
  if (!failed_) std::fprintf(errors_, "velkaro: %s\n", qPrintable(sentence));
  failed_ = true;
}

CrawlStatus CrawlStatusOf(RunEnd end, const RunProgress& progress) {
  switch (end) {
    case RunEnd::kCompleted:
      // Reaching the end is not enough: with page 7 in failedPages, the crawl counts as failed.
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
