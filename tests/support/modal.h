// Acting on a modal dialog from a test: the dialog runs its own event loop,
// so the test's steps are queued to run once the dialog is up.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <QTimer>
#include <functional>

namespace velkaro::testing {

// Runs `act` on the next modal dialog as soon as it is shown (checked every
// 10 ms). A dialog that never comes fails the test after 10 s.
inline void WhenModalShown(std::function<void(QWidget&)> act) {
  auto* timer = new QTimer;
  auto* waited = new int(0);
  QObject::connect(timer, &QTimer::timeout, [timer, waited, act = std::move(act)] {
    QWidget* dialog = QApplication::activeModalWidget();
    if (dialog == nullptr && ++*waited < 1000) return;
    timer->stop();
    timer->deleteLater();
    delete waited;
    if (dialog == nullptr) {
      ADD_FAILURE() << "no modal dialog was shown";
      return;
    }
    act(*dialog);
  });
  timer->start(10);
}

// Keeps the text of the next message box in `said` and accepts the box;
// any other dialog fails the test. `said` must outlive the box.
inline void WhenMessageBoxShown(QString& said) {
  WhenModalShown([&said](QWidget& dialog) {
    auto* box = qobject_cast<QMessageBox*>(&dialog);
    ASSERT_NE(box, nullptr) << "not a message box";
    said = box->text();
    box->accept();
  });
}

}  // namespace velkaro::testing
