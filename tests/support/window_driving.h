// Driving the main window from a test as a person would: the 提取 button,
// and the output box's menu items found by how their text starts.
#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QPushButton>
#include <QString>
#include <QTest>

#include "gui/main_window.h"
#include "gui/widgets/output_text_box.h"

namespace velkaro::testing {

inline void ClickExtract(MainWindow& window) {
  QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("按钮1")), Qt::LeftButton);
}

// The output box's menu item whose text starts with `prefix`; a test
// failure and null when there is none.
inline QAction* OutputMenuItem(MainWindow& window, const QString& prefix) {
  for (QAction* action : window.findChild<OutputTextBox*>(QStringLiteral("编辑框2"))->actions())
    if (action->text().startsWith(prefix)) return action;
  ADD_FAILURE() << "no menu item " << prefix.toStdString();
  return nullptr;
}

}  // namespace velkaro::testing
