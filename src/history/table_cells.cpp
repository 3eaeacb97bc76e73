/*
 * Turns single values into the bytes of a JSON or CSV cell. Each function stands alone and returns
 * a finished cell; separators and line ends are left to the caller.
 */
#include "history/table_cells.h"

namespace velkaro {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";
constexpr std::string_view kFormulaStarts = "=+-@\t\r";
constexpr char kTextMark = '\'';

}  // namespace

QByteArray JsonText(std::string_view text) {
  QByteArray out = "\"";
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (byte < 0x20) {
      // A control byte below 0x20 becomes four hex digits, the first two being 00: byte 0x1F ends
      // in 1f.
      out += "\\u00";
      out += kHexDigits[byte >> 4];
      out += kHexDigits[byte & 0xF];
    } else {
      out += c;
    }
  }
  return out += '"';
}

QByteArray JsonText(const QString& text) {
  // Kept in a variable because the view passed on points into it.
  const QByteArray utf8 = text.toUtf8();
  return JsonText(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

QByteArray JsonNumber(const std::optional<std::int64_t>& number) {
  return number ? QByteArray::number(static_cast<qlonglong>(*number)) : QByteArray("null");
}

QByteArray CsvText(std::string_view text) {
  std::string cell(text);
  // A leading apostrophe gets a second one, so a marked cell can be told from a name that began
  // with one. The mark goes in before quoting and so ends up inside the quotes.
  if (!cell.empty() &&
      (kFormulaStarts.find(cell.front()) != std::string_view::npos || cell.front() == kTextMark))
    cell.insert(cell.begin(), kTextMark);
  if (cell.find_first_of(",\"\r\n") == std::string::npos) return QByteArray::fromStdString(cell);
  QByteArray quoted = "\"";
  for (char c : cell) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted += '"';
}

QByteArray CsvNumber(const std::optional<std::int64_t>& number) {
  return number ? QByteArray::number(static_cast<qlonglong>(*number)) : QByteArray();
}

}  // namespace velkaro
