// A self-painted hyperlink: blue, light blue while the pointer is over it,
// dark red once an open has succeeded. A press of the left button opens its
// target through the opener it was given. It never takes the focus.
#pragma once

#include <QColor>
#include <QWidget>
#include <functional>

namespace velkaro {

// Opens a web address with the system's handler; true on success.
using LinkOpener = std::function<bool(const QString& address)>;
// The opener of the desktop session.
bool OpenWithDesktop(const QString& address);

class HyperlinkLabel : public QWidget {
 public:
  static inline const QColor kNormalColor{0, 0, 255};
  static inline const QColor kHoverColor{51, 153, 255};
  static inline const QColor kVisitedColor{128, 0, 0};

  HyperlinkLabel(const QString& text, const QString& target, LinkOpener opener, QWidget* parent);
  // The colour the text is painted in now.
  QColor CurrentColor() const;
  bool IsVisited() const { return visited_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  QString text_;
  QString target_;
  LinkOpener opener_;
  bool hovering_ = false;
  bool visited_ = false;
};

}  // namespace velkaro
