/*
 * Turns the progress reports of nested runs into the window's caption. Runs form a stack: a start
 * pushes an entry, reports change the top one, and an end pops it, which brings back the outer
 * run's figures. What should stay readable after the end, such as a stop, a block or failed pages,
 * is kept outside the stack, since the entry itself is gone by then. The text is built afresh from
 * this state on each call, as live figures while the stack holds a run and as closing notes once
 * it is empty.
 */
#include "gui/run_caption.h"

#include <QDateTime>
#include <QStringList>

#include "regex/regex_engine.h"

namespace velkaro {

namespace {

QString ReasonText(const PageOutcome& outcome) {
  switch (outcome.failure) {
    case PageFailure::kBadUrl:
      return QStringLiteral("地址无效");
    case PageFailure::kHostNotFound:
      return QStringLiteral("找不到服务器");
    case PageFailure::kRefused:
      return QStringLiteral("无法连接服务器");
    case PageFailure::kReset:
      return QStringLiteral("连接中断");
    case PageFailure::kTls:
      return QStringLiteral("安全连接失败");
    case PageFailure::kCutShort:
      return QStringLiteral("页面不完整");
    case PageFailure::kOverCap:
      return QStringLiteral("页面过大");
    case PageFailure::kHttpsToHttp:
      return QStringLiteral("https 被转到 http");
    case PageFailure::kTooManyRedirects:
      return QStringLiteral("重定向过多");
    case PageFailure::kProxyNotFound:
      return QStringLiteral("找不到代理服务器");
    case PageFailure::kProxyRefused:
      return QStringLiteral("代理服务器拒绝连接");
    case PageFailure::kProxyAuth:  // a SOCKS proxy's refusal has no status
      if (outcome.httpStatus == 0) return QStringLiteral("代理服务器要求身份验证");
      return QStringLiteral("代理服务器要求身份验证 (%1)").arg(outcome.httpStatus);
    case PageFailure::kProxyFailed:
      return QStringLiteral("代理服务器出错");
    case PageFailure::kTimedOut:
      return QStringLiteral("超时");
    case PageFailure::kHttpStatus:
      return QStringLiteral("HTTP %1").arg(outcome.httpStatus);
    case PageFailure::kEmptyBody:
      return QStringLiteral("空页面");
    case PageFailure::kRedirected:
      return QStringLiteral("被转到 %1").arg(QString::fromStdString(outcome.redirectedTo));
    case PageFailure::kRedirectWithoutAddress:
      return QStringLiteral("HTTP %1 转向无地址").arg(outcome.httpStatus);
    case PageFailure::kPatternLimit:
      return QStringLiteral("匹配超过 %1 步，第 %2 字节后的名字未读")
          .arg(kRegexMatchLimit)
          .arg(outcome.unreadFrom);
    // Both values share the general wording after the switch. There is no default label, so a
    // compiler that checks enum switches can point out a value added later.
    case PageFailure::kNone:
    case PageFailure::kOther:
      break;
  }
  return QStringLiteral("请求失败");
}

// "HTTP 429，要求等待 7200 秒" for a page given up because the server asked
// for too long a wait.
QString WithWaitAsked(const QString& reason, const PageOutcome& outcome) {
  // Zero or less means the server asked for no wait, and the reason stays as it is.
  if (outcome.waitAskedSeconds <= 0) return reason;
  return QStringLiteral("%1，要求等待 %2 秒").arg(reason).arg(outcome.waitAskedSeconds);
}

// "23:41:07", on the local clock.
QString ClockTime(std::int64_t epochMs) {
  return QDateTime::fromMSecsSinceEpoch(epochMs).toString(QStringLiteral("HH:mm:ss"));
}

}  // namespace

QString FailureReasonText(const PageOutcome& outcome) {
  return WithWaitAsked(ReasonText(outcome), outcome);
}

// Only the outermost run clears the notes of earlier runs. A nested start leaves them, so what an
// inner run left behind is still there when the outer one ends.
void RunCaption::RunStarted(const RunProgress& progress) {
  if (runs_.empty()) {
    stoppedAt_.reset();
    failures_.reset();
    blockedAt_.reset();
    failuresInARowAtEnd_ = 0;
    pagesWithoutMembers_ = 0;
  }
  // The entry has to be on the stack first, because PageChanged writes to the top one.
  runs_.push_back({});
  PageChanged(progress);
}

void RunCaption::PageChanged(const RunProgress& progress) {
  if (runs_.empty()) return;
  Run& run = runs_.back();
  // Compared before the page is overwritten below: a retry belongs to one page and is dropped when
  // the run moves to another, but stays through further reports on the same page.
  if (run.page != progress.page) run.retry.reset();
  run.page = progress.page;
  run.pageCount = progress.pageCount;
  run.names = progress.namesSoFar;
  run.forumPageCount = progress.forumPageCount;
  run.failedPages = progress.failedPages.size();
  run.failuresInARow = progress.failuresInARow;
  // Zero means this report brings no repeat. The last one found is then left standing, so it stays
  // in the caption over the following pages.
  if (progress.sameAsPage != 0) {
    run.repeatedPage = progress.page;
    run.sameAsPage = progress.sameAsPage;
  }
}

// The figures are updated first, since that step may drop the previous page's retry; the new one
// is set after it.
void RunCaption::Retrying(const RunProgress& progress, const PageRetry& retry) {
  PageChanged(progress);
  if (!runs_.empty()) runs_.back().retry = retry;
}

void RunCaption::Pausing(const RunProgress& progress, const RunPause& pause) {
  PageChanged(progress);
  if (!runs_.empty()) runs_.back().pause = pause;
}

void RunCaption::Resumed(const RunProgress& progress) {
  PageChanged(progress);
  if (!runs_.empty()) runs_.back().pause.reset();
}

// The entry is popped first, so the notes are taken from `progress`. Each is written only when
// this run has something to tell: an outer run that ends without failures does not wipe those of
// an inner run.
void RunCaption::RunEnded(const RunProgress& progress, RunEnd end) {
  if (!runs_.empty()) runs_.pop_back();
  if (end == RunEnd::kBlocked) blockedAt_ = progress.page;
  if (end == RunEnd::kFailuresInARow) failuresInARowAtEnd_ = progress.failuresInARow;
  if (progress.firstFailure)
    failures_ = Failures{progress.failedPages.size(), *progress.firstFailure};
  if (!progress.pagesWithoutMembers.empty())
    pagesWithoutMembers_ = progress.pagesWithoutMembers.size();
}

// The first stop counts. Later calls, made while the runs are still winding up, do not move the
// noted page.
void RunCaption::Stopped() {
  if (!runs_.empty() && !stoppedAt_)
    stoppedAt_ = StopPoint{runs_.back().page, runs_.back().pageCount};
}

QString RunCaption::Text() const {
  const QString text = ProgressText();
  if (!unrecorded_) return text;
  const QString note = QStringLiteral("未记录");
  // A bare title takes " - " before its first note, as in "VelkaroV2.0 - 未记录"; figures or earlier
  // notes take the dot, as in "3/10页 · 45名 · 未记录".
  if (text == QString::fromUtf16(kTitle)) return text + QStringLiteral(" - ") + note;
  return text + QStringLiteral(" · ") + note;
}

QString RunCaption::ProgressText() const {
  const QString title = QString::fromUtf16(kTitle);
  // With no run left, the notes are joined in a fixed order, and the bare title remains when there
  // are none.
  if (runs_.empty()) {
    QStringList notes;
    if (blockedAt_) notes << QStringLiteral("第 %1 页需要安全验证，已停止").arg(*blockedAt_);
    if (failuresInARowAtEnd_ > 0)
      notes << QStringLiteral("连续 %1 页失败，已停止").arg(failuresInARowAtEnd_);
    if (stoppedAt_)
      notes
          << QStringLiteral("已停止于第 %1/%2 页").arg(stoppedAt_->page).arg(stoppedAt_->pageCount);
    // The reason is filled in last, so a percent sign in it, as in a redirect address, is not
    // taken for a place that this chain still has to fill.
    if (failures_)
      notes << QStringLiteral("%1 页失败：%2")
                   .arg(failures_->count)
                   .arg(FailureReasonText(failures_->first.outcome));
    if (pagesWithoutMembers_ != 0) notes << QStringLiteral("%1 页无会员").arg(pagesWithoutMembers_);
    return notes.isEmpty() ? title
                           : title + QStringLiteral(" - ") + notes.join(QStringLiteral(" · "));
  }
  // The figures alone, in as few words as they can be read in: with seven
  // digits they must still fit the title bar of the narrow window.
  const Run& run = runs_.back();
  // A pause replaces the figures entirely: what matters then is why the run waits and when it goes
  // on.
  if (run.pause) {
    const QString when = ClockTime(run.pause->resumeAtEpochMs);
    if (run.pause->reason == PauseReason::kBlocked)
      return title +
             QStringLiteral(" - 第 %1 页需要安全验证，%2 再试").arg(run.pause->page).arg(when);
    return title + QStringLiteral(" - 连续 %1 页失败，%2 再试").arg(run.failuresInARow).arg(when);
  }
  // Empty until the forum's total is known, so its place in the text vanishes. Page 3 of 10 with
  // 45 names gives "3/10页 · 45名", and with a total of 120 "3/10页（共120页） · 45名".
  const QString total =
      run.forumPageCount ? QStringLiteral("（共%1页）").arg(*run.forumPageCount) : QString();
  QString text =
      QStringLiteral("%1/%2页%3 · %4名").arg(run.page).arg(run.pageCount).arg(total).arg(run.names);
  if (run.failedPages > 0) text += QStringLiteral(" · %1页失败").arg(run.failedPages);
  if (run.retry)
    text += QStringLiteral(" · 尝试%1/%2").arg(run.retry->nextTry).arg(run.retry->tries);
  if (run.sameAsPage != 0)
    text += QStringLiteral(" · 重复:%1=%2").arg(run.repeatedPage).arg(run.sameAsPage);
  return text;
}

}  // namespace velkaro
