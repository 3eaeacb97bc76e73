/*
 * Carries text between GBK and Qt's strings by way of UTF-16; both sides hold 16-bit units, so the
 * pointer casts only change the type.
 */
#include "text/qstring_gbk.h"

#include "text/code_pages.h"

namespace velkaro {

QString GbkToQString(const Text& text) {
  std::u16string units = GbkToUtf16(text);
  return QString(reinterpret_cast<const QChar*>(units.data()),
                 static_cast<qsizetype>(units.size()));
}

Text QStringToGbk(const QString& text) {
  return Utf16ToGbk(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                        static_cast<std::size_t>(text.size())));
}

}  // namespace velkaro
