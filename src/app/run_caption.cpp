/*
 * Keeps a stack with one entry per nested run and builds the caption from the top entry. Starting
 * pushes, ending pops, and page changes touch only the top.
 */
#include "app/run_caption.h"

namespace velkaro {

void RunCaption::RunStarted(const RunProgress& progress) {
  // Only an outermost start forgets the last stop; a nested one leaves it.
  if (runs_.empty()) stoppedAt_.reset();
  runs_.push_back({});
  PageChanged(progress);
}

void RunCaption::PageChanged(const RunProgress& progress) {
  if (runs_.empty()) return;
  Run& run = runs_.back();
  run.page = progress.page;
  run.pageCount = progress.pageCount;
  run.names = progress.namesSoFar;
  // Zero means no repeat, so an earlier notice stays in the caption.
  if (progress.sameAsPage != 0) {
    run.repeatedPage = progress.page;
    run.sameAsPage = progress.sameAsPage;
  }
}

void RunCaption::RunEnded() {
  if (!runs_.empty()) runs_.pop_back();
}

void RunCaption::Stopped() {
  // Reads the top entry, so it must come before RunEnded pops it. The first stop wins.
  if (!runs_.empty() && !stoppedAt_)
    stoppedAt_ = StopPoint{runs_.back().page, runs_.back().pageCount};
}

QString RunCaption::Text() const {
  const QString title = QString::fromUtf16(kTitle);
  if (runs_.empty()) {
    if (!stoppedAt_) return title;
    return QStringLiteral("%1 - 已停止于第 %2/%3 页")
        .arg(title)
        .arg(stoppedAt_->page)
        .arg(stoppedAt_->pageCount);
  }
  const Run& run = runs_.back();
  QString text = QStringLiteral("%1 - 第 %2/%3 页 · %4 个名字")
                     .arg(title)
                     .arg(run.page)
                     .arg(run.pageCount)
                     .arg(run.names);
  if (run.sameAsPage != 0)
    text += QStringLiteral(" · 第 %1 页与第 %2 页相同").arg(run.repeatedPage).arg(run.sameAsPage);
  return text;
}

}  // namespace velkaro
