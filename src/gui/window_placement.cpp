/*
 * Computes where a window goes from its outer size, and reruns a fitting callback when the window
 * manager's frame changes. The watcher sits in the window's own event filter and compares frames
 * on show, move and resize.
 */
#include "gui/window_placement.h"

#include <QEvent>
#include <QWidget>

namespace velkaro {

QPoint CentredTopLeft(QSize outer, QRect area) {
  return {area.x() + (area.width() - outer.width()) / 2,
          area.y() + (area.height() - outer.height()) / 2};
}

QMargins FrameOf(const QWidget& window) {
  const QRect outer = window.frameGeometry();
  const QRect inner = window.geometry();
  return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
          outer.bottom() - inner.bottom()};
}

FrameWatcher::FrameWatcher(QWidget* window, std::function<void()> fit)
    : QObject(window), window_(window), fit_(std::move(fit)) {
  window_->installEventFilter(this);
}

bool FrameWatcher::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (watched == window_ &&
      (type == QEvent::Show || type == QEvent::Move || type == QEvent::Resize)) {
    const QMargins frame = FrameOf(*window_);
    // Until the first fit only a show counts; after that a changed frame does. The frame is stored
    // before the callback, so a move made by the fitting finds it unchanged and does not fit
    // again.
    if (fittedFor_.has_value() ? *fittedFor_ != frame : type == QEvent::Show) {
      fittedFor_ = frame;
      fit_();
    }
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace velkaro
