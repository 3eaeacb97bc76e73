// The view that records a run in the crawl store: it stands in front of
// the command line's own view, passes every call on, and besides keeps
// each fetched page's member records. When the page ends, its records and
// the crawl's progress go to the store in one transaction (written by a
// PageWriter on its own thread, in order, while the run goes on); the
// run's end sets the crawl's status once every page is written. When the run starts, the pages of a
// crawl taken up again are replayed into the view behind first, so its output is the whole crawl's.
//
// A page that cannot be recorded ends the run: going on would leave a hole
// that continuing could not find.
#pragma once

#include <QTimer>
#include <cstdio>

#include <memory>

#include "cli/crawl_session.h"
#include "cli/forwarding_view.h"
#include "cli/page_writer.h"

namespace velkaro {

class CrawlRecorder : public ForwardingView {
 public:
  // Records into `session`'s crawl; says failures on `errors`.
  CrawlRecorder(RunView& inner, CrawlSession& session, std::FILE* errors);

  bool ShouldStop() const override { return failed_ || writer_->Failed() || Inner().ShouldStop(); }
  bool WantsMemberRecords() const override { return true; }
  void AppendMembers(const std::vector<MemberRecord>& members) override;
  void OnRunStarted(const RunProgress& progress) override;
  void OnPageStarted(const RunProgress& progress) override;
  void OnPageEnded(const RunProgress& progress, const PageOutcome& outcome) override;
  void OnRunEnded(const RunProgress& progress, RunEnd end) override;

  // True once something could not be recorded or replayed.
  [[nodiscard]] bool Failed() const { return failed_ || writer_->Failed(); }

 private:
  void Fail(const QString& sentence);

  CrawlSession& session_;
  std::FILE* errors_;
  std::vector<MemberRecord> page_;  // the records of the page in flight
  bool failed_ = false;
  std::unique_ptr<PageWriter> writer_;
  QTimer heartbeat_;  // beats while the run waits (retries, pauses)
};

// The status a crawl gets from how its run ended.
[[nodiscard]] CrawlStatus CrawlStatusOf(RunEnd end, const RunProgress& progress);

}  // namespace velkaro
