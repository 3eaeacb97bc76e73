// An output box over the stock plain-text edit widget.
#pragma once

#include <QPlainTextEdit>

#include "app/output_box.h"

namespace velkaro {

class PlainOutputBox : public OutputBox {
 public:
  explicit PlainOutputBox(QWidget* parent);
  QWidget* Widget() override { return edit_; }
  void Append(const QString& text) override;
  QString Contents() const override;

 private:
  QPlainTextEdit* edit_;
};

}  // namespace velkaro
