/*
 * Keeps Qt's Chinese texts installed for as long as one object lives, which must be within the
 * application object's life.
 */
#include "gui/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>

namespace velkaro {

QtChineseTranslations::QtChineseTranslations() {
  // A failed load skips the install, and the destructor then removes nothing.
  installed_ = translator_.load(QStringLiteral("qtbase_zh_CN"),
                                QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
               QCoreApplication::installTranslator(&translator_);
}

QtChineseTranslations::~QtChineseTranslations() {
  if (installed_) QCoreApplication::removeTranslator(&translator_);
}

}  // namespace velkaro
