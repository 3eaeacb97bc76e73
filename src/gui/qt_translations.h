// The toolkit's own words in the window's language: the standard buttons
// of the file dialog and the message boxes (取消, 保存, 是) and the file
// dialog's labels come from Qt's Chinese translations, as the
// distribution installs them (qt6-translations-l10n).
#pragma once

#include <QTranslator>

namespace velkaro {

class QtChineseTranslations {
 public:
  // Loads qtbase_zh_CN from Qt's translations folder and installs it in the
  // application; without the file the toolkit's words stay English.
  QtChineseTranslations();
  // Removes the translation again.
  ~QtChineseTranslations();
  QtChineseTranslations(const QtChineseTranslations&) = delete;
  QtChineseTranslations& operator=(const QtChineseTranslations&) = delete;

  // Whether the translation was found and installed.
  [[nodiscard]] bool Installed() const { return installed_; }

 private:
  QTranslator translator_;
  bool installed_ = false;
};

}  // namespace velkaro
