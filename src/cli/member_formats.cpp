/*
 * Turns member records into the bytes of the lines, CSV and JSON formats behind one interface. The
 * caller writes Opening, then the result of Members for each batch, then Closing; joined in that
 * order the pieces form the whole output. The writers only return bytes. The JSON writer alone
 * carries state from batch to batch, because its separator depends on whether an object came
 * before.
 */
#include "cli/member_formats.h"

#include <QString>
#include <string_view>

#include "history/table_cells.h"
#include "text/qstring_gbk.h"

namespace velkaro {
namespace {

// The order of these columns must match the order in which CsvWriter::Members joins its cells.
constexpr char kCsvHeader[] = "page,rank,name,user_name,level,experience,vip";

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
    // The text stays a QString up to here, so the replacements above work on characters and one
    // conversion at the end covers the whole batch.
    if (encoding_ == FileEncoding::kUtf8) return lines.toUtf8();
    const Text gbk = QStringToGbk(lines);
    return QByteArray(gbk.data(), static_cast<qsizetype>(gbk.size()));
  }

 private:
  bool atSign_;
  FileEncoding encoding_;
};

// --- csv ---

QByteArray CsvTruth(const std::optional<bool>& truth) {
  // An unknown value gives an empty cell, which keeps it apart from false.
  return truth ? QByteArray(*truth ? "true" : "false") : QByteArray();
}

class CsvWriter : public MemberWriter {
 public:
  QByteArray Opening() override { return QByteArray(kCsvByteOrderMark) + kCsvHeader + kCsvLineEnd; }

  QByteArray Members(const std::vector<MemberRecord>& members) override {
    QByteArray rows;
    for (const MemberRecord& m : members) {
      const std::optional<std::int64_t> level =
          m.level ? std::optional<std::int64_t>(*m.level) : std::nullopt;
      // An absent user name still gets its comma, so the cells after it stay under their headings.
      rows +=
          CsvNumber(m.page) + ',' + CsvNumber(m.rank) + ',' + CsvText(m.name) +
          ',' + (m.userName ? CsvText(*m.userName) : QByteArray()) + ',' +
          CsvNumber(level) + ',' + CsvNumber(m.experience) + ',' + CsvTruth(m.vip) + kCsvLineEnd;
    }
    return rows;
  }
};

// --- json ---

QByteArray JsonObject(const MemberRecord& m) {
  const std::optional<std::int64_t> level =
      m.level ? std::optional<std::int64_t>(*m.level) : std::nullopt;
  // An absent user_name or vip is written as null, so the key is there in each object.
  return "{\"page\": " + JsonNumber(m.page) + ", \"rank\": " + JsonNumber(m.rank) +
         ", \"name\": " + JsonText(m.name) +
         ", \"user_name\": " + (m.userName ? JsonText(*m.userName) : QByteArray("null")) +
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
      // The separator goes in front of an object, since a writer fed in batches cannot tell which
      // object is the last. Batches {A, B} and {C} give "\nA,\nB" and then ",\nC".
      objects += empty_ ? "\n" : ",\n";
      objects += JsonObject(member);
      empty_ = false;
    }
    return objects;
  }

  // Without any members the output is "[" and "\n]\n", still a valid empty array.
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
    // The text format has no table writer and ends as null; MakeCommandLineView picks another view
    // for it.
    case OutputFormat::kText:
      break;
  }
  return nullptr;
}

}  // namespace velkaro
