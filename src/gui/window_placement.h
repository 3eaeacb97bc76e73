// Placing top-level windows by their outer size, the window manager's frame
// included. On a real desktop the frame is known only after the window
// manager has framed a shown window, so a FrameWatcher runs a window's
// fitting again when the frame first shows up or changes, as the move and
// resize events that follow the framing report. Nothing polls for it.
#pragma once

#include <QMargins>
#include <QObject>
#include <QRect>
#include <functional>
#include <optional>

class QWidget;

namespace velkaro {

// The top-left corner that centres an outer size of `outer` on `area`,
// both divisions truncating.
[[nodiscard]] QPoint CentredTopLeft(QSize outer, QRect area);

// The frame the window manager puts around `window` now (zero before it is framed).
[[nodiscard]] QMargins FrameOf(const QWidget& window);

// Calls `fit` on the window's first show and whenever its frame differs from
// the frame at the last call. Owned by the window it watches.
class FrameWatcher : public QObject {
 public:
  FrameWatcher(QWidget* window, std::function<void()> fit);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* window_;
  std::function<void()> fit_;
  std::optional<QMargins> fittedFor_;
};

}  // namespace velkaro
