// A label that paints itself: button-face background, black text on one
// line, left-aligned and vertically centred. It never takes the focus.
#pragma once

#include <QWidget>

namespace velkaro {

class PaintedLabel : public QWidget {
 public:
  PaintedLabel(const QString& text, QWidget* parent);
  QString Text() const { return text_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
};

}  // namespace velkaro
