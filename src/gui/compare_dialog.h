// 与上次比较: what changed between a forum's two newest complete crawls,
// as the command line's text diff shows it (the summary line, then who
// joined, left, climbed, fell and changed level), with 保存为 CSV… to save
// the changes as the command line's CSV.
#pragma once

#include <QDialog>
#include <QString>

#include "history/newest_crawls.h"

class QPlainTextEdit;

namespace velkaro {

class CompareDialog : public QDialog {
 public:
  CompareDialog(const QString& forum, ComparedCrawls compared, QWidget* parent = nullptr);

  // The text the dialog shows.
  [[nodiscard]] QString Text() const;
  // Writes the changes as CSV (UTF-8) to `path`; the reason when it cannot,
  // else empty.
  [[nodiscard]] QString SaveCsv(const QString& path) const;
  // 保存为 CSV…: asks for a file (in the home folder at first), writes it,
  // and says why when it cannot.
  void AskAndSaveCsv();

 private:
  QString forum_;
  ComparedCrawls compared_;
  QPlainTextEdit* text_;
};

}  // namespace velkaro
