// Member tables read back as a script would, with Python's csv and json
// modules: one line per record in a form C++ can build too, so a test
// compares what Python reads with the records that were written.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <string>
#include <vector>

#include "run/member_record.h"
#include "support/servers.h"

namespace velkaro::testing {

// Prints every record of a csv or json member table as
// page|rank|name|user_name|level|experience|vip, texts as hex UTF-8, an
// empty field as None. A CSV text cell loses one leading apostrophe, the
// mark the file puts before a cell a spreadsheet would run. Anything
// unexpected (another header, a field too many, a wrong type, bytes that
// are not UTF-8, JSON that does not end) fails with a message.
inline constexpr char kTableReader[] = R"PY(
import csv, json, sys

FIELDS = ["page", "rank", "name", "user_name", "level", "experience", "vip"]

def text_cell(cell):
    return cell[1:] if cell.startswith("'") else cell

def from_csv(path):
    with open(path, newline="", encoding="utf-8-sig") as f:
        rows = list(csv.reader(f, strict=True))
    assert rows and rows[0] == FIELDS, rows[:1]
    records = []
    for row in rows[1:]:
        assert len(row) == len(FIELDS), row
        page, rank, name, user, level, experience, vip = row
        records.append({
            "page": int(page), "rank": int(rank), "name": text_cell(name),
            "user_name": text_cell(user) if user else None,
            "level": int(level) if level else None,
            "experience": int(experience) if experience else None,
            "vip": {"true": True, "false": False, "": None}[vip]})
    return records

def from_json(path):
    with open(path, encoding="utf-8") as f:
        records = json.load(f)
    assert isinstance(records, list)
    for r in records:
        assert list(r.keys()) == FIELDS, r
        assert type(r["page"]) is int and type(r["rank"]) is int and type(r["name"]) is str, r
        assert r["user_name"] is None or type(r["user_name"]) is str, r
        assert all(r[k] is None or type(r[k]) is int for k in ("level", "experience")), r
        assert r["vip"] is None or type(r["vip"]) is bool, r
    return records

def shown(value):
    return value.encode("utf-8").hex() if isinstance(value, str) else str(value)

records = from_csv(sys.argv[2]) if sys.argv[1] == "csv" else from_json(sys.argv[2])
for r in records:
    print("|".join(shown(r[k]) for k in FIELDS))
)PY";

// What Python read: the records' lines, or why it could not.
struct PythonRead {
  bool ran = false;  // python3 ended with 0
  std::vector<std::string> records;
  std::string errors;
};

// Reads `path` ("csv" or "json" as `format`) with the script above, kept in `dir`.
inline PythonRead ReadTableWithPython(const TempDir& dir, const std::string& path,
                                      const std::string& format) {
  dir.Write("read_table.py", kTableReader);
  QProcess python;
  python.start("python3", {QString::fromStdString(dir.Path() + "/read_table.py"),
                           QString::fromStdString(format), QString::fromStdString(path)});
  PythonRead read;
  if (!python.waitForFinished(30000)) {
    read.errors = "python3 did not end";
    return read;
  }
  read.ran = python.exitStatus() == QProcess::NormalExit && python.exitCode() == 0;
  read.errors = python.readAllStandardError().toStdString();
  for (const QByteArray& line : python.readAllStandardOutput().split('\n'))
    if (!line.isEmpty()) read.records.push_back(line.toStdString());
  return read;
}

inline std::string Hex(const std::string& text) {
  return QByteArray::fromStdString(text).toHex().toStdString();
}

template <typename T>
std::string Shown(const std::optional<T>& value) {
  return value ? std::to_string(*value) : "None";
}

// The line the script prints for `record`.
inline std::string RecordLine(const MemberRecord& record) {
  return std::to_string(record.page) + "|" + std::to_string(record.rank) + "|" + Hex(record.name) +
         "|" + (record.userName ? Hex(*record.userName) : "None") + "|" + Shown(record.level) +
         "|" + Shown(record.experience) + "|" +
         (record.vip ? (*record.vip ? "True" : "False") : "None");
}

inline std::vector<std::string> RecordLines(const std::vector<MemberRecord>& records) {
  std::vector<std::string> lines;
  for (const MemberRecord& record : records) lines.push_back(RecordLine(record));
  return lines;
}

}  // namespace velkaro::testing
