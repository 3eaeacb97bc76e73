/*
 * Turns a finished comparison into text through DiffListing: once when the dialog is built, for
 * the read-only box, and again as CSV when a save is asked for. Both come from the stored
 * compared_, so the file tells of the same two crawls as the screen. AskAndSaveCsv finds the path
 * and SaveCsv writes it; the reason passes back up as text, and an empty one means success.
 */
#include "gui/compare_dialog.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFontDatabase>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "files/text_file.h"
#include "history/diff_formats.h"

namespace velkaro {
namespace {

const QString kTitle = QStringLiteral("与上次比较");
const QString kSaveTitle = QStringLiteral("保存为 CSV");

}  // namespace

CompareDialog::CompareDialog(const QString& forum, ComparedCrawls compared, QWidget* parent)
    : QDialog(parent), forum_(forum), compared_(std::move(compared)) {
  setObjectName(QStringLiteral("比较对话框"));
  setWindowTitle(QStringLiteral("%1 - %2").arg(kTitle, forum_));
  text_ = new QPlainTextEdit(this);
  text_->setObjectName(QStringLiteral("比较结果"));
  text_->setReadOnly(true);
  text_->setLineWrapMode(QPlainTextEdit::NoWrap);
  text_->setPlainText(QString::fromUtf8(
      DiffListing(compared_.older, compared_.newer, compared_.diff, DiffFormat::kText)));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  // With ActionRole a click does not close the dialog, so the comparison stays on screen after a
  // save; Close and Esc end it through reject.
  QPushButton* save =
      buttons->addButton(QStringLiteral("保存为 CSV(&S)…"), QDialogButtonBox::ActionRole);
  save->setObjectName(QStringLiteral("保存为CSV"));
  connect(save, &QPushButton::clicked, this, [this] { AskAndSaveCsv(); });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(text_);
  layout->addWidget(buttons);
  resize(560, 420);
}

QString CompareDialog::Text() const {
  return text_->toPlainText();
}

QString CompareDialog::SaveCsv(const QString& path) const {
  TextFileWriter file;
  // Nothing has been written at this point, so returning early leaves the name as it was.
  if (QString reason = file.Open(path); !reason.isEmpty()) return reason;
  (void)file.Write(DiffListing(compared_.older, compared_.newer, compared_.diff, DiffFormat::kCsv));
  return file.Commit();  // says a failed write too
}

void CompareDialog::AskAndSaveCsv() {
  QFileDialog dialog(this, kSaveTitle);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setNameFilter(QStringLiteral("CSV (*.csv)"));
  dialog.setDefaultSuffix(QStringLiteral("csv"));
  dialog.setDirectory(QDir::homePath());
  // Works on a copy, as forum_ stays as given. A "/" left in would make the first part of the name
  // a folder: "a/b" with crawls 3 and 5 is offered as "a_b-3-5.csv".
  QString forum = forum_;
  forum.replace(u'/', u'_').replace(QChar(0), u'_');  // as the box's save names it
  dialog.selectFile(
      QStringLiteral("%1-%2-%3.csv").arg(forum).arg(compared_.older.id).arg(compared_.newer.id));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  const QString path = dialog.selectedFiles().constFirst();
  const QString reason = SaveCsv(path);
  if (reason.isEmpty()) return;
  QMessageBox::warning(
      this, kSaveTitle,
      QStringLiteral("无法保存到 %1：\n%2").arg(QDir::toNativeSeparators(path), reason));
}

}  // namespace velkaro
