// What the command line writes: the decorated text the window's box would
// hold, or the members as a table (plain lines, CSV or JSON), and which
// options each of these takes.
#pragma once

#include <QString>
#include <optional>

namespace velkaro {

enum class OutputFormat {
  kText,   // the names decorated as the window does (the default)
  kLines,  // one name per line
  kCsv,    // a member table for spreadsheets
  kJson,   // a member table for scripts
};

// The options that shape the output, as given or not.
struct ShapingOptions {
  bool atSign = false;
  bool lineBreak = false;
  bool encoding = false;
  bool append = false;  // a CSV or JSON table added to a file would not be one table
};

// The format named `name` (text, lines, csv, json; letters in any case);
// nothing for any other name.
[[nodiscard]] std::optional<OutputFormat> OutputFormatNamed(const QString& name);

// The sentence saying which of the `given` options `format` does not take;
// empty when it takes them all.
[[nodiscard]] QString FormatConflict(OutputFormat format, const ShapingOptions& given);

}  // namespace velkaro
