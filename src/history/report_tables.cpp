/*
 * Renders members and differences as HTML tables, from the bottom up: TableRow escapes raw cells
 * into a row, and TableSection puts finished rows under a heading or writes a sentence when there
 * are none. The diff and gainer tables go through both, while the member table writes its own
 * head, because the report's script finds its columns and counter by attributes and ids. Absent
 * values become empty cells.
 */
#include "history/report_tables.h"

#include <algorithm>
#include <unordered_map>

#include "history/forum_history.h"
#include "store/crawl_diff.h"
#include "history/html_text.h"

namespace velkaro {
namespace {

// A missing value gives an empty cell while 0 gives "0", so unknown stays apart from zero; the
// report's script relies on that when it sorts numbers.
template <typename T>
std::string Shown(const std::optional<T>& value) {
  return value ? std::to_string(*value) : std::string();
}

std::string Plural(std::size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// A member's experience growth between two crawls.
struct Gain {
  // Points into the newest list handed to GainersTable, so it holds only while that list stays
  // unchanged.
  const MemberRecord* member = nullptr;
  std::int64_t before = 0;
  std::int64_t gained = 0;
};

}  // namespace

// Cells come in as plain text; one escaped beforehand would show its entities to the reader.
std::string TableRow(const std::vector<std::string>& cells) {
  std::string row = "<tr>";
  for (const std::string& cell : cells) {
    row += "<td>";
    AppendEscaped(row, cell);
    row += "</td>";
  }
  return row + "</tr>\n";
}

// The heading, head cells and `none` are escaped here, but `id` and `rows` go in as they are: pass
// a fixed id and rows made by TableRow.
std::string TableSection(const std::string& id, const std::string& heading,
                         const std::vector<std::string>& head, const std::vector<std::string>& rows,
                         const std::string& none) {
  std::string html = "<h3>" + EscapeHtml(heading) + "</h3>\n";
  if (rows.empty()) return html + "<p class=\"none\">" + EscapeHtml(none) + "</p>\n";
  html += "<table id=\"" + id + "\" lang=\"zh-CN\"><thead><tr>";
  for (const std::string& cell : head) html += "<th>" + EscapeHtml(cell) + "</th>";
  html += "</tr></thead><tbody>\n";
  for (const std::string& row : rows) html += row;
  return html + "</tbody></table>\n";
}

// The script looks up the ids filter, shown and members and the data-key names; a changed key also
// breaks addresses saved with it. The filter box starts hidden, since without the script it would
// do nothing.
std::string MemberTable(const std::vector<MemberRecord>& members) {
  // Each heading: its key in the address, whether it sorts as a number, its words.
  struct Column {
    const char* key;
    bool number;
    const char* words;
  };
  static constexpr Column kColumns[] = {{"rank", true, "Rank"},
                                        {"name", false, "Name"},
                                        {"user", false, "User name"},
                                        {"level", true, "Level"},
                                        {"experience", true, "Experience"},
                                        {"vip", false, "VIP"}};
  const std::string count = std::to_string(members.size());
  std::string html =
      "<p class=\"table-tools\"><input id=\"filter\" type=\"search\" hidden "
      "placeholder=\"Filter by name\" aria-label=\"Filter by name\"> <span id=\"shown\">" +
      count + "</span> of " + count +
      " shown</p>\n<table id=\"members\" lang=\"zh-CN\"><thead><tr>";
  for (const Column& column : kColumns)
    html += std::string("<th data-key=\"") + column.key + "\"" +
            (column.number ? " data-type=\"number\"" : "") + ">" + column.words + "</th>";
  html += "</tr></thead><tbody>\n";
  html.reserve(html.size() + members.size() * 96);
  // Cells match kColumns by position only, so a new column has to be added in both places.
  for (const MemberRecord& m : members)
    html += TableRow({std::to_string(m.rank), m.name, m.userName.value_or(""), Shown(m.level),
                      Shown(m.experience), m.vip.value_or(false) ? "VIP" : ""});
  return html + "</tbody></table>\n";
}

std::string DiffTables(const CrawlDiff& diff) {
  std::vector<std::string> joined;
  for (const DiffMember& m : diff.joined)
    joined.push_back(
        TableRow({m.name, m.userName.value_or(""), std::to_string(m.rank), Shown(m.level)}));
  std::vector<std::string> left;
  for (const DiffMember& m : diff.left)
    left.push_back(
        TableRow({m.name, m.userName.value_or(""), std::to_string(m.rank), Shown(m.level)}));
  std::vector<std::string> levels;
  for (const LevelChange& change : diff.levelChanged)
    levels.push_back(TableRow({change.member.name, change.member.userName.value_or(""),
                               std::to_string(change.member.rank), Shown(change.oldLevel),
                               Shown(change.member.level)}));
  return TableSection("joined", "Joined: " + Plural(joined.size(), "member", "members"),
                      {"Name", "User name", "Rank", "Level"}, joined, "Nobody joined.") +
         TableSection("left", "Left: " + Plural(left.size(), "member", "members"),
                      {"Name", "User name", "Rank before", "Level"}, left, "Nobody left.") +
         TableSection("level", "Level changed: " + Plural(levels.size(), "member", "members"),
                      {"Name", "User name", "Rank", "Level before", "Level now"}, levels,
                      "Nobody's level changed.");
}

std::string GainersTable(const std::vector<MemberRecord>& previous,
                         const std::vector<MemberRecord>& newest) {
  std::unordered_map<std::string, const MemberRecord*> before;
  // emplace leaves an existing key alone, so a member listed twice before is measured from the
  // first listing.
  for (const MemberRecord& record : previous) before.emplace(MemberKeyOf(record), &record);
  std::vector<Gain> gains;
  std::unordered_map<std::string, bool> counted;
  for (const MemberRecord& record : newest) {
    const std::string key = MemberKeyOf(record);
    const auto old = before.find(key);
    // Newcomers and members whose experience is unknown on either side are left out, as no growth
    // can be told. This stands before the duplicate check, so a listing without experience does
    // not use up the member's turn.
    if (old == before.end() || !record.experience || !old->second->experience) continue;
    if (!counted.emplace(key, true).second) continue;  // listed twice: the first counts
    const std::int64_t gained = *record.experience - *old->second->experience;
    // Going from 1200 to 1500 is a gain of 300, shown as +300, 1200 and 1500; no change or a loss
    // is left out.
    if (gained > 0) gains.push_back({&record, *old->second->experience, gained});
  }
  // Capped at the number of gains, so the middle iterator of partial_sort never passes the end;
  // only the rows to be shown need sorting.
  const std::size_t shown = std::min(gains.size(), kMostGainers);
  std::partial_sort(gains.begin(), gains.begin() + static_cast<std::ptrdiff_t>(shown), gains.end(),
                    [](const Gain& a, const Gain& b) {
                      // The larger gain comes first, and equal gains put the lower rank number
                      // first.
                      return a.gained != b.gained ? a.gained > b.gained
                                                  : a.member->rank < b.member->rank;
                    });
  std::vector<std::string> rows;
  for (std::size_t i = 0; i < shown; ++i) {
    const MemberRecord& m = *gains[i].member;
    rows.push_back(
        TableRow({m.name, m.userName.value_or(""), "+" + std::to_string(gains[i].gained),
                  std::to_string(gains[i].before), Shown(m.experience), Shown(m.level)}));
  }
  return TableSection("gainers", "Most experience gained since the crawl before",
                      {"Name", "User name", "Gained", "Before", "Now", "Level"}, rows,
                      "Nobody's experience grew since the crawl before.");
}

}  // namespace velkaro
