// The output box's seam: what the main window and the run need of the
// multi-line box that collects the names, whatever widget stands behind it.
#pragma once

#include <QString>

class QWidget;

namespace velkaro {

class OutputBox {
 public:
  virtual ~OutputBox() = default;
  // The widget shown in the window.
  virtual QWidget* Widget() = 0;
  // Adds `text` after everything the box holds, whatever the caret and the
  // selection were; the caret and the view end up at the end. Not undoable.
  virtual void Append(const QString& text) = 0;
  // Everything the box holds, line breaks as they were appended or typed.
  virtual QString Contents() const = 0;
};

}  // namespace velkaro
