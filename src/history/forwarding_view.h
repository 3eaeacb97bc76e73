// A RunView that hands every call to another view: the base of views that
// add to what a view does (recording the run, for one). Every method of
// RunView is forwarded here, so a hook added to RunView is added here once
// and every decorator passes it on.
#pragma once

#include "run/run_view.h"

namespace velkaro {

class ForwardingView : public RunView {
 public:
  explicit ForwardingView(RunView& inner) : inner_(inner) {}

  Text ForumName() const override { return inner_.ForumName(); }
  bool IsOptionOn(NameOption option) const override { return inner_.IsOptionOn(option); }
  void AppendText(const Text& text) override { inner_.AppendText(text); }
  bool ShouldStop() const override { return inner_.ShouldStop(); }
  void OnRunStarted(const RunProgress& progress) override { inner_.OnRunStarted(progress); }
  void OnPageStarted(const RunProgress& progress) override { inner_.OnPageStarted(progress); }
  void OnPageEnded(const RunProgress& progress, const PageOutcome& outcome) override {
    inner_.OnPageEnded(progress, outcome);
  }
  void OnPageRetrying(const RunProgress& progress, const PageRetry& retry) override {
    inner_.OnPageRetrying(progress, retry);
  }
  void OnRunPausing(const RunProgress& progress, const RunPause& pause) override {
    inner_.OnRunPausing(progress, pause);
  }
  void OnRunResumed(const RunProgress& progress) override { inner_.OnRunResumed(progress); }
  void OnRunSlowed(const RunProgress& progress, std::int64_t delayMs) override {
    inner_.OnRunSlowed(progress, delayMs);
  }
  void OnRunEnded(const RunProgress& progress, RunEnd end) override {
    inner_.OnRunEnded(progress, end);
  }
  bool WantsMemberRecords() const override { return inner_.WantsMemberRecords(); }
  void AppendMembers(const std::vector<MemberRecord>& members) override {
    inner_.AppendMembers(members);
  }

 protected:
  RunView& Inner() const { return inner_; }

 private:
  RunView& inner_;
};

}  // namespace velkaro
