/*
 * Cleans just the forum name, since the time pattern and the suffix bring in no "/" or zero
 * character.
 */
#include "gui/default_save_name.h"

namespace velkaro {

QString DefaultSaveName(const QString& forumName, const QDateTime& when) {
  QString name = forumName;
  name.replace(u'/', u'_').replace(QChar(0), u'_');
  return name + u'-' + when.toString(QStringLiteral("yyyyMMdd-HHmm")) + QStringLiteral(".txt");
}

}  // namespace velkaro
