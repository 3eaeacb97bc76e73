// The window caption while runs go on: the innermost run's page and name
// count, the last repeated page it met, and after a stop the page it was
// stopped at. Runs nest (a run may start while another waits for a page);
// each keeps its own figures, and the outer run's come back when the inner
// one ends.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "run/run_view.h"

namespace velkaro {

class RunCaption {
 public:
  static constexpr char16_t kTitle[] = u"VelkaroV2.0";

  void RunStarted(const RunProgress& progress);
  // Page starts and ends update the innermost run.
  void PageChanged(const RunProgress& progress);
  void RunEnded();
  // Notes the page the innermost run is at, for the caption once every run
  // has ended; does nothing when no run is going.
  void Stopped();

  [[nodiscard]] bool Running() const { return !runs_.empty(); }
  // "VelkaroV2.0 - 第 p/N 页 · n 个名字", with "· 第 p 页与第 q 页相同" after a
  // repeated page; "VelkaroV2.0 - 已停止于第 p/N 页" once runs were stopped;
  // else "VelkaroV2.0".
  [[nodiscard]] QString Text() const;

 private:
  struct Run {
    std::int64_t page = 0;
    int pageCount = 0;
    std::int64_t names = 0;
    std::int64_t repeatedPage = 0;  // the last page that repeated an earlier one
    std::int64_t sameAsPage = 0;
  };
  struct StopPoint {
    std::int64_t page = 0;
    int pageCount = 0;
  };

  std::vector<Run> runs_;
  std::optional<StopPoint> stoppedAt_;
};

}  // namespace velkaro
