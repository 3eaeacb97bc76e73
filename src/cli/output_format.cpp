/*
 * Translates between format names and OutputFormat through one table, and finds options that do
 * not suit the chosen format. An empty sentence from FormatConflict means that the options fit.
 */
#include "cli/output_format.h"

#include <array>

namespace velkaro {
namespace {

struct NamedFormat {
  const char* name;
  OutputFormat format;
};
constexpr std::array<NamedFormat, 4> kFormats = {{
    {"text", OutputFormat::kText},
    {"lines", OutputFormat::kLines},
    {"csv", OutputFormat::kCsv},
    {"json", OutputFormat::kJson},
}};

QString NameOf(OutputFormat format) {
  for (const NamedFormat& named : kFormats)
    if (named.format == format) return QString::fromLatin1(named.name);
  return {};
}

// The lines format does not count here although it has a MemberWriter, since it takes --at,
// --encoding and --append.
bool IsTable(OutputFormat format) {
  return format == OutputFormat::kCsv || format == OutputFormat::kJson;
}

}  // namespace

std::optional<OutputFormat> OutputFormatNamed(const QString& name) {
  for (const NamedFormat& named : kFormats)
    if (name.compare(QLatin1String(named.name), Qt::CaseInsensitive) == 0) return named.format;
  return std::nullopt;
}

// The first conflict found is the one told: csv with both --at and --append gives the sentence
// about --at.
QString FormatConflict(OutputFormat format, const ShapingOptions& given) {
  const QString name = NameOf(format);
  if (given.lineBreak && format != OutputFormat::kText)
    return QStringLiteral("--line-break applies to the text format only, not to %1.").arg(name);
  if (given.atSign && IsTable(format))
    return QStringLiteral("--at applies to the text and lines formats only, not to %1.").arg(name);
  if (given.encoding && IsTable(format))
    return QStringLiteral(
               "--encoding applies to the text and lines formats only: %1 is always "
               "written as UTF-8.")
        .arg(name);
  // Each run writes its own opening, so an appended CSV file would get a second header row midway,
  // and a JSON file a second array.
  if (given.append && IsTable(format))
    return QStringLiteral(
               "--append applies to the text and lines formats only: a %1 file holds one table.")
        .arg(name);
  return {};
}

}  // namespace velkaro
