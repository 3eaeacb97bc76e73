/*
 * Paints a clickable link and draws its own hand-shaped cursor. The mouse events only set the
 * hover and visited flags and ask for a repaint; the colour is worked out from those flags when
 * painting.
 */
#include "gui/widgets/hyperlink_label.h"

#include <QBitmap>
#include <QDesktopServices>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>

namespace velkaro {
namespace {

// A pointing hand, index finger up; its tip is the hot spot (6, 1).
QPainterPath HandOutline() {
  QPainterPath hand;
  hand.moveTo(4.5, 2.5);
  hand.cubicTo(4.5, 0.5, 8.5, 0.5, 8.5, 2.5);
  hand.lineTo(8.5, 12.5);
  // The three folded fingers, each an arch 4 wide: from 8.5 to 12.5, 16.5 and 20.5, where the
  // hand's right edge goes on downwards.
  for (double x : {8.5, 12.5, 16.5}) {
    hand.cubicTo(x, 10.5, x + 4, 10.5, x + 4, 12.5);
  }
  hand.lineTo(20.5, 22.5);
  hand.cubicTo(20.5, 26.5, 18.5, 28.5, 16.5, 28.5);
  hand.lineTo(8.5, 28.5);
  hand.lineTo(1.5, 18.5);
  hand.cubicTo(0.5, 16.5, 3.5, 14.5, 4.5, 16.5);
  hand.closeSubpath();
  return hand;
}

QCursor PointingHandCursor() {
  const QPainterPath hand = HandOutline();
  // In a two-bitmap cursor the mask says what is opaque and the shape what is black. Filling the
  // hand in the mask but only outlining it in the shape gives a white hand with a black edge.
  QBitmap shape(32, 32), mask(32, 32);
  shape.fill(Qt::color0);
  mask.fill(Qt::color0);
  QPainter maskPainter(&mask);
  maskPainter.setPen(Qt::color1);
  maskPainter.setBrush(Qt::color1);
  maskPainter.drawPath(hand);
  maskPainter.end();
  QPainter shapePainter(&shape);
  shapePainter.setPen(Qt::color1);
  shapePainter.drawPath(hand);
  shapePainter.end();
  return QCursor(shape, mask, 6, 1);
}

}  // namespace

bool OpenWithDesktop(const QString& address) {
  return QDesktopServices::openUrl(QUrl(address));
}

HyperlinkLabel::HyperlinkLabel(const QString& text, const QString& target, LinkOpener opener,
                               QWidget* parent)
    : QWidget(parent), text_(text), target_(target), opener_(std::move(opener)) {
  setFocusPolicy(Qt::NoFocus);
  setCursor(PointingHandCursor());
}

QColor HyperlinkLabel::CurrentColor() const {
  // Hovering comes first, so a visited link also turns light blue under the pointer.
  if (hovering_) return kHoverColor;
  return visited_ ? kVisitedColor : kNormalColor;
}

void HyperlinkLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().color(QPalette::Button));
  painter.setPen(CurrentColor());
  painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine | Qt::TextDontClip,
                   text_.isEmpty() ? target_ : text_);
}

void HyperlinkLabel::enterEvent(QEnterEvent*) {
  hovering_ = true;
  update();
}

void HyperlinkLabel::leaveEvent(QEvent*) {
  hovering_ = false;
  update();
}

void HyperlinkLabel::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || target_.isEmpty()) return;
  // Holds the result of the latest press, so a failed open takes the visited colour away again. An
  // unset opener counts as a failure and is not called.
  visited_ = opener_ && opener_(target_);
  update();
}

}  // namespace velkaro
