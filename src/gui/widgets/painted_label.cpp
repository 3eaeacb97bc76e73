/*
 * Paints from the string kept at construction, which nothing here changes later; the whole
 * rectangle is filled first and the text drawn over it.
 */
#include "gui/widgets/painted_label.h"

#include <QPainter>

namespace velkaro {

PaintedLabel::PaintedLabel(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::ArrowCursor);
}

void PaintedLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().color(QPalette::Button));
  painter.setPen(Qt::black);
  painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip,
                   text_);
}

}  // namespace velkaro
