// GBK text to and from the widgets' UTF-16, at the window's edge.
#pragma once

#include <QString>

#include "text/text.h"

namespace velkaro {

QString GbkToQString(const Text& text);
Text QStringToGbk(const QString& text);

}  // namespace velkaro
