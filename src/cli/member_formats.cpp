#include "cli/member_formats.h"

#include <QString>
#include <string_view>

#include "text/qstring_gbk.h"

namespace velkaro {
namespace {

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
constexpr char kCsvLineEnd[] = "\r\n";
constexpr char kCsvHeader[] = "page,rank,name,user_name,level,experience,vip";
// The first characters that make a spreadsheet take a cell for a formula,
// and the apostrophe that marks a cell as text.
constexpr std::string_view kFormulaStarts = "=+-@\t\r";
constexpr char kTextMark = '\'';

// --- lines ---

class LinesWriter : public MemberWriter {
 public:
  LinesWriter(bool atSign, FileEncoding encoding) : atSign_(atSign), encoding_(encoding) {}

  QByteArray Members(const std::vector<MemberRecord>& members) override {
    QString lines;
    for (const MemberRecord& member : members) {
      if (atSign_) lines += u'@';
      // Only a character reference can put a line break into a name: it
      // would split the member over two lines.
      lines += QString::fromStdString(member.name).replace(u'\r', u' ').replace(u'\n', u' ');
      lines += u'\n';
    }
    if (encoding_ == FileEncoding::kUtf8) return lines.toUtf8();
    const Text gbk = QStringToGbk(lines);
    return QByteArray(gbk.data(), static_cast<qsizetype>(gbk.size()));
  }

 private:
  bool atSign_;
  FileEncoding encoding_;
};

// --- csv ---

QByteArray Bytes(std::string_view text) {
  return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// A text cell as a spreadsheet shows it without running it.
std::string SpreadsheetText(const std::string& text) {
  if (text.empty() ||
      (kFormulaStarts.find(text.front()) == std::string_view::npos && text.front() != kTextMark))
    return text;
  return kTextMark + text;
}

// A field as RFC 4180 writes it: quoted, quotes doubled, when it holds a
// comma, a quote or a line break.
QByteArray CsvField(std::string_view field) {
  if (field.find_first_of(",\"\r\n") == std::string_view::npos) return Bytes(field);
  QByteArray quoted = "\"";
  for (char c : field) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted += '"';
}

QByteArray CsvNumber(const std::optional<std::int64_t>& number) {
  return number ? QByteArray::number(static_cast<qlonglong>(*number)) : QByteArray();
}

QByteArray CsvTruth(const std::optional<bool>& truth) {
  return truth ? QByteArray(*truth ? "true" : "false") : QByteArray();
}

class CsvWriter : public MemberWriter {
 public:
  QByteArray Opening() override { return QByteArray(kByteOrderMark) + kCsvHeader + kCsvLineEnd; }

  QByteArray Members(const std::vector<MemberRecord>& members) override {
    QByteArray rows;
    for (const MemberRecord& m : members) {
      const std::optional<std::int64_t> level =
          m.level ? std::optional<std::int64_t>(*m.level) : std::nullopt;
      rows +=
          CsvNumber(m.page) + ',' + CsvNumber(m.rank) + ',' + CsvField(SpreadsheetText(m.name)) +
          ',' + (m.userName ? CsvField(SpreadsheetText(*m.userName)) : QByteArray()) + ',' +
          CsvNumber(level) + ',' + CsvNumber(m.experience) + ',' + CsvTruth(m.vip) + kCsvLineEnd;
    }
    return rows;
  }
};

// --- json ---

constexpr char kHexDigits[] = "0123456789abcdef";

// A JSON string of UTF-8 `text`: quotes, backslashes and control
// characters escaped, everything else as it is.
QByteArray JsonString(std::string_view text) {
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
      out += "\\u00";
      out += kHexDigits[byte >> 4];
      out += kHexDigits[byte & 0xF];
    } else {
      out += c;
    }
  }
  return out += '"';
}

QByteArray JsonNumber(const std::optional<std::int64_t>& number) {
  return number ? QByteArray::number(static_cast<qlonglong>(*number)) : QByteArray("null");
}

QByteArray JsonObject(const MemberRecord& m) {
  const std::optional<std::int64_t> level =
      m.level ? std::optional<std::int64_t>(*m.level) : std::nullopt;
  return "{\"page\": " + JsonNumber(m.page) + ", \"rank\": " + JsonNumber(m.rank) +
         ", \"name\": " + JsonString(m.name) +
         ", \"user_name\": " + (m.userName ? JsonString(*m.userName) : QByteArray("null")) +
         ", \"level\": " + JsonNumber(level) + ", \"experience\": " + JsonNumber(m.experience) +
         ", \"vip\": " + (m.vip ? QByteArray(*m.vip ? "true" : "false") : QByteArray("null")) + "}";
}

// One array, an object per line.
class JsonWriter : public MemberWriter {
 public:
  QByteArray Opening() override { return "["; }

  QByteArray Members(const std::vector<MemberRecord>& members) override {
    QByteArray objects;
    for (const MemberRecord& member : members) {
      objects += empty_ ? "\n" : ",\n";
      objects += JsonObject(member);
      empty_ = false;
    }
    return objects;
  }

  QByteArray Closing() override { return "\n]\n"; }

 private:
  bool empty_ = true;
};

}  // namespace

std::unique_ptr<MemberWriter> MakeMemberWriter(OutputFormat format, bool atSign,
                                               FileEncoding encoding) {
  switch (format) {
    case OutputFormat::kLines:
      return std::make_unique<LinesWriter>(atSign, encoding);
    case OutputFormat::kCsv:
      return std::make_unique<CsvWriter>();
    case OutputFormat::kJson:
      return std::make_unique<JsonWriter>();
    case OutputFormat::kText:
      break;
  }
  return nullptr;
}

}  // namespace velkaro
