// The member table formats: every member as a line of its name, a CSV row
// or a JSON object. A writer gives the bytes to write next, so the caller
// writes each page's members as they come and holds none of them.
//
// CSV is for spreadsheets: UTF-8 with a byte-order mark, CRLF, a header
// row, fields quoted as RFC 4180 says. A text cell that a spreadsheet would
// take for a formula (it starts with = + - @, a tab or a carriage return)
// gets an apostrophe in front, and so does one that starts with an
// apostrophe: a spreadsheet shows it as text, and a script gets the exact
// text back by dropping one leading apostrophe. JSON (for scripts) and the
// lines hold every name exactly.
#pragma once

#include <QByteArray>
#include <memory>
#include <vector>

#include "cli/output_format.h"
#include "run/member_record.h"
#include "files/text_file.h"

namespace velkaro {

class MemberWriter {
 public:
  virtual ~MemberWriter() = default;

  // What comes before the first member.
  [[nodiscard]] virtual QByteArray Opening() { return {}; }
  // `members`, after those written before.
  [[nodiscard]] virtual QByteArray Members(const std::vector<MemberRecord>& members) = 0;
  // What ends the output; the output is whole without more members.
  [[nodiscard]] virtual QByteArray Closing() { return {}; }
};

// The writer of a table `format` (lines, csv or json); `atSign` and
// `encoding` shape the lines only. Null for the text format.
[[nodiscard]] std::unique_ptr<MemberWriter> MakeMemberWriter(OutputFormat format, bool atSign,
                                                             FileEncoding encoding);

}  // namespace velkaro
