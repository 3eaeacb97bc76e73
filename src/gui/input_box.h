// The input dialog: a prompt in a sunken frame, one input line holding the
// initial text (all selected, focused), "确认输入(&O)" (the default button)
// and "取消(&C)", in that order. It opens centred on the screen, not on its
// parent. In whole-number mode only "-", the digits and control characters
// can be typed, by key or through an input method; pasted text is not
// filtered.
#pragma once

#include <QDialog>

class QInputMethodEvent;
class QLineEdit;

namespace velkaro {

class InputBox : public QDialog {
 public:
  static constexpr int kWholeNumberMode = 2;

  InputBox(const QString& prompt, const QString& title, const QString& initialText, int inputMode,
           QWidget* parent = nullptr);
  QLineEdit* Line() const { return line_; }

  // Shows the dialog. On OK the line is read as a whole number (leading
  // blanks, a sign, digits up to the first other character, none = 0;
  // clamped to 32 bits) into `value` and the result is true; on Cancel, Esc
  // or the close box `value` keeps what it held and the result is false.
  static bool Ask(const QString& prompt, const QString& title, const QString& initialText,
                  int& value, int inputMode, QWidget* parent = nullptr);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Centres the dialog, frame included, on the work area of its parent's screen.
  void CentreOnScreen();
  // Passes the line an input method's commit with the characters that cannot
  // be typed taken out; false when nothing had to be taken out.
  bool FilterCommittedText(const QInputMethodEvent& event);

  QLineEdit* line_;
  int inputMode_;
};

// The whole number at the start of `text`, as described for OK.
int ParseWholeNumber(const QString& text);

}  // namespace velkaro
