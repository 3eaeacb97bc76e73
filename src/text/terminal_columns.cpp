/*
 * Adds up the width of each code point from ICU's character data and pads with the spaces that are
 * missing.
 */
#include "text/terminal_columns.h"

#include <unicode/uchar.h>

#include <QList>
#include <QStringView>

namespace velkaro {
namespace {

int ColumnsOf(UChar32 c) {
  const auto category = static_cast<UCharCategory>(u_charType(c));
  // Tested before the width, because some combining marks, U+3099 for one, are also classed as
  // wide and would count two.
  if (category == U_NON_SPACING_MARK || category == U_ENCLOSING_MARK || category == U_FORMAT_CHAR ||
      category == U_CONTROL_CHAR)
    return 0;
  const auto width = static_cast<UEastAsianWidth>(u_getIntPropertyValue(c, UCHAR_EAST_ASIAN_WIDTH));
  return width == U_EA_WIDE || width == U_EA_FULLWIDTH ? 2 : 1;
}

QString Spaces(int count) {
  return count > 0 ? QString(count, QLatin1Char(' ')) : QString();
}

}  // namespace

int TerminalColumns(const QString& text) {
  int columns = 0;
  // Decoding to UCS-4 first makes a surrogate pair count as one character.
  for (const uint codePoint : QStringView(text).toUcs4())
    columns += ColumnsOf(static_cast<UChar32>(codePoint));
  return columns;
}

QString PaddedToColumns(const QString& text, int columns) {
  return text + Spaces(columns - TerminalColumns(text));
}

QString RightAlignedToColumns(const QString& text, int columns) {
  return Spaces(columns - TerminalColumns(text)) + text;
}

}  // namespace velkaro
