// Cells of every table the command line writes (the member tables, the
// crawl listing, the diff): JSON strings and numbers, CSV fields with the
// mark that keeps a spreadsheet from running a name.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <string_view>

namespace velkaro {

// A JSON string of UTF-8 `text`: quotes, backslashes and control
// characters escaped.
[[nodiscard]] QByteArray JsonText(std::string_view text);
[[nodiscard]] QByteArray JsonText(const QString& text);
// A number, or null.
[[nodiscard]] QByteArray JsonNumber(const std::optional<std::int64_t>& number);

// A CSV text field: an apostrophe before what a spreadsheet would take for
// a formula, quoted as RFC 4180 says when needed.
[[nodiscard]] QByteArray CsvText(std::string_view text);
// A number, or an empty field.
[[nodiscard]] QByteArray CsvNumber(const std::optional<std::int64_t>& number);

inline constexpr char kCsvByteOrderMark[] = "\xEF\xBB\xBF";
inline constexpr char kCsvLineEnd[] = "\r\n";

}  // namespace velkaro
