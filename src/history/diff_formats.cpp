/*
 * Renders one CrawlDiff as text, CSV or JSON, building the whole output in memory as a QByteArray.
 * DiffListing picks the format, and each listing walks the diff's lists in a fixed order, passing
 * names through the quoting helper of its format. Text is the only format that heeds `shifted`,
 * and it leaves out the `moved` list, which CSV and JSON do write. A missing level or user name
 * stays an empty optional until it is written, so each format chooses its own sign for it.
 */
#include "history/diff_formats.h"

#include <string_view>
#include <utility>

#include "history/crawl_listing.h"
#include "history/table_cells.h"

namespace velkaro {
namespace {

constexpr char kCsvHeader[] = "change,name,user_name,old_rank,new_rank,old_level,new_level";

// Widens a level to the type that ranks are passed in, so both go through the same number helpers;
// an unknown level stays empty instead of turning into 0.
std::optional<std::int64_t> LevelNumber(const std::optional<int>& level) {
  return level ? std::optional<std::int64_t>(*level) : std::nullopt;
}

// --- text ---

constexpr std::string_view kMisreadInName = ",\"()";
// Line ends that are not control characters: NEL, LINE SEPARATOR, PARAGRAPH SEPARATOR.
constexpr std::pair<std::string_view, std::string_view> kUnicodeLineEnds[] = {
    {"\xC2\x85", "\\u0085"}, {"\xE2\x80\xA8", "\\u2028"}, {"\xE2\x80\xA9", "\\u2029"}};

// Whether a reader could take part of `name` for the line's punctuation,
// miss a space, or see the line broken.
bool CouldBeMisread(std::string_view name) {
  if (name.empty() || name.front() == ' ' || name.back() == ' ') return true;
  for (char c : name) {
    // Where char is signed, the bytes of a name such as 甲 are negative and would pass as below
    // 0x20; the cast keeps such names unquoted.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || kMisreadInName.find(c) != std::string_view::npos)
      return true;
  }
  // Searched for in the whole name because each of these takes two or three bytes, which the loop
  // above cannot see together.
  for (const auto& [lineEnd, escaped] : kUnicodeLineEnds)
    if (name.find(lineEnd) != std::string_view::npos) return true;
  return false;
}

// The name as it is, or as a JSON string when it could be misread.
QByteArray TextName(std::string_view name) {
  if (!CouldBeMisread(name)) return QByteArray(name.data(), static_cast<qsizetype>(name.size()));
  // The escapes go in after JsonText has quoted the name; put in before, their backslashes would
  // be escaped themselves.
  QByteArray quoted = JsonText(name).replace('\x7F', "\\u007f");
  for (const auto& [lineEnd, escaped] : kUnicodeLineEnds)
    quoted.replace(QByteArrayView(lineEnd), QByteArrayView(escaped));
  return quoted;
}

// "甲 (甲甲)": the name, and the user name when it differs.
QByteArray Who(const DiffMember& member) {
  QByteArray who = TextName(member.name);
  // With no user name recorded, or one equal to the name, the name stands alone. An empty user
  // name that differs from the name still shows, as a quoted empty string.
  if (member.userName && *member.userName != member.name)
    who += " (" + TextName(*member.userName) + ")";
  return who;
}

QByteArray LevelText(const std::optional<int>& level) {
  return level ? QByteArray::number(*level) : QByteArray("?");
}

QByteArray Number(std::int64_t number) {
  return QByteArray::number(static_cast<qlonglong>(number));
}

template <typename Item>
QByteArray Count(const std::vector<Item>& items) {
  return Number(static_cast<std::int64_t>(items.size()));
}

// "5 -> 4"
QByteArray RanksText(std::int64_t oldRank, std::int64_t newRank) {
  return Number(oldRank) + " -> " + Number(newRank);
}

// A titled list, a member a line; nothing when there is nobody in it.
template <typename Item, typename Line>
void AddList(QByteArray& out, const char* title, const std::vector<Item>& items, Line line) {
  if (items.empty()) return;
  out += QByteArray(title) + ":\n";
  for (const Item& item : items) out += "  " + line(item) + "\n";
}

// Puts the summary first, then the two crawls, then a block for each list that has members, so a
// diff with empty lists gives just two lines.
QByteArray TextListing(const Crawl& from, const Crawl& to, const CrawlDiff& diff,
                       ShiftedMembers shifted) {
  QByteArray out = DiffSummary(diff) + "\n";
  out += "crawl " + Number(from.id) + " (" + TimeText(from.ended).toUtf8() + ") to crawl " +
         Number(to.id) + " (" + TimeText(to.ended).toUtf8() + ") of " + to.forum.toUtf8() + "\n";
  AddList(out, "joined", diff.joined, [](const DiffMember& m) {
    return Who(m) + ", rank " + Number(m.rank) + ", level " + LevelText(m.level);
  });
  // A member who left has no new rank: `rank` and `level` are those of the older crawl.
  AddList(out, "left", diff.left, [](const DiffMember& m) {
    return Who(m) + ", was rank " + Number(m.rank) + ", level " + LevelText(m.level);
  });
  // For movers, `member` holds the new rank and the old one stands beside it: oldRank 12 and
  // member.rank 9 give "rank 12 -> 9".
  AddList(out, "climbed", diff.climbed, [](const RankMove& m) {
    return Who(m.member) + ", rank " + RanksText(m.oldRank, m.member.rank) + ", passed " +
           Number(m.places);
  });
  AddList(out, "fell", diff.fell, [](const RankMove& m) {
    return Who(m.member) + ", rank " + RanksText(m.oldRank, m.member.rank) + ", passed by " +
           Number(m.places);
  });
  AddList(out, "level", diff.levelChanged, [](const LevelChange& m) {
    return Who(m.member) + ", level " + LevelText(m.oldLevel) + " -> " + LevelText(m.member.level);
  });
  if (shifted == ShiftedMembers::kListed)
    AddList(out, "shifted", diff.shifted, [](const MovedMember& m) {
      return Who(m.member) + ", rank " + RanksText(m.oldRank, m.member.rank);
    });
  return out;
}

// --- csv ---

QByteArray CsvRow(const char* change, const DiffMember& m, std::optional<std::int64_t> oldRank,
                  std::optional<std::int64_t> newRank, std::optional<std::int64_t> oldLevel,
                  std::optional<std::int64_t> newLevel) {
  // The seven cells follow the order of kCsvHeader, so a column added to one must be added to the
  // other. Callers pass nullopt for a cell that does not apply to the change.
  return QByteArray(change) + ',' + CsvText(m.name) + ',' +
         (m.userName ? CsvText(*m.userName) : QByteArray()) + ',' + CsvNumber(oldRank) + ',' +
         CsvNumber(newRank) + ',' + CsvNumber(oldLevel) + ',' + CsvNumber(newLevel) + kCsvLineEnd;
}

// Rows have the same columns whatever the change: a joiner at rank 12 with level 3 fills only
// new_rank and new_level, a leaver only the old pair. Crawl ids, times and shifted members are not
// written.
QByteArray CsvListing(const CrawlDiff& diff) {
  QByteArray out = QByteArray(kCsvByteOrderMark) + kCsvHeader + kCsvLineEnd;
  for (const DiffMember& m : diff.joined)
    out += CsvRow("joined", m, std::nullopt, m.rank, std::nullopt, LevelNumber(m.level));
  for (const DiffMember& m : diff.left)
    out += CsvRow("left", m, m.rank, std::nullopt, LevelNumber(m.level), std::nullopt);
  // Each list gives its own rows, so a member that stands in both `moved` and `climbed` gets two.
  for (const MovedMember& m : diff.moved)
    out += CsvRow("moved", m.member, m.oldRank, m.member.rank, std::nullopt, std::nullopt);
  for (const RankMove& m : diff.climbed)
    out += CsvRow("climbed", m.member, m.oldRank, m.member.rank, std::nullopt, std::nullopt);
  for (const RankMove& m : diff.fell)
    out += CsvRow("fell", m.member, m.oldRank, m.member.rank, std::nullopt, std::nullopt);
  for (const LevelChange& m : diff.levelChanged)
    out += CsvRow("level", m.member, std::nullopt, std::nullopt, LevelNumber(m.oldLevel),
                  LevelNumber(m.member.level));
  return out;
}

// --- json ---

// The fields of M, without the braces.
QByteArray JsonMemberFields(const DiffMember& m) {
  return "\"name\": " + JsonText(m.name) +
         ", \"user_name\": " + (m.userName ? JsonText(*m.userName) : QByteArray("null")) +
         ", \"rank\": " + JsonNumber(m.rank) + ", \"level\": " + JsonNumber(LevelNumber(m.level));
}

// The fields of a climber or a faller: M, old_rank, new_rank and places.
QByteArray JsonRankMoveFields(const RankMove& m) {
  // Here `rank`, which comes with the member's fields, and `new_rank` are the same number.
  return JsonMemberFields(m.member) + ", \"old_rank\": " + JsonNumber(m.oldRank) +
         ", \"new_rank\": " + JsonNumber(m.member.rank) + ", \"places\": " + JsonNumber(m.places);
}

QByteArray JsonSide(const Crawl& crawl) {
  return "{\"crawl\": " + JsonNumber(crawl.id) +
         ", \"ended\": " + (crawl.ended ? JsonText(TimeText(crawl.ended)) : QByteArray("null")) +
         "}";
}

// Wraps the bare fields that `object` returns in braces, one object a line. The separator goes
// before each item but the first, since JSON allows no trailing comma; an empty list becomes [] on
// one line.
template <typename Item, typename Object>
QByteArray JsonArray(const std::vector<Item>& items, Object object) {
  if (items.empty()) return "[]";
  QByteArray out = "[";
  for (std::size_t i = 0; i < items.size(); ++i)
    out += (i == 0 ? "\n    {" : ",\n    {") + object(items[i]) + "}";
  return out += "\n  ]";
}

// Assembles the document by hand: the order of the keys is the order of these statements, and each
// piece after the first brings its own leading comma. The forum is taken from `to`, and shifted
// members are not written.
QByteArray JsonListing(const Crawl& from, const Crawl& to, const CrawlDiff& diff) {
  QByteArray out = "{\n  \"forum\": " + JsonText(to.forum) + ",\n  \"from\": " + JsonSide(from) +
                   ",\n  \"to\": " + JsonSide(to);
  out += ",\n  \"joined\": " + JsonArray(diff.joined, JsonMemberFields);
  out += ",\n  \"left\": " + JsonArray(diff.left, JsonMemberFields);
  out += ",\n  \"moved\": " + JsonArray(diff.moved, [](const MovedMember& m) {
           return JsonMemberFields(m.member) + ", \"old_rank\": " + JsonNumber(m.oldRank) +
                  ", \"new_rank\": " + JsonNumber(m.member.rank);
         });
  out += ",\n  \"climbed\": " + JsonArray(diff.climbed, JsonRankMoveFields);
  out += ",\n  \"fell\": " + JsonArray(diff.fell, JsonRankMoveFields);
  out += ",\n  \"level_changed\": " + JsonArray(diff.levelChanged, [](const LevelChange& m) {
           return JsonMemberFields(m.member) +
                  ", \"old_level\": " + JsonNumber(LevelNumber(m.oldLevel)) +
                  ", \"new_level\": " + JsonNumber(LevelNumber(m.member.level));
         });
  return out += "\n}\n";
}

}  // namespace

QByteArray DiffSummary(const CrawlDiff& diff) {
  const std::size_t shifted = diff.shifted.size();
  // Climbs and falls are named as the cause only when nobody joined or left. With 2 joined the
  // text says "joins and leaves" even if somebody climbed as well, and with nothing shifted it
  // says "0 ranks shifted by joins and leaves".
  const bool onlyMovers = diff.joined.empty() && diff.left.empty() && shifted > 0;
  return "+" + Count(diff.joined) + " joined, -" + Count(diff.left) + " left, " +
         Count(diff.climbed) + " climbed, " + Count(diff.fell) + " fell, " +
         Count(diff.levelChanged) + " level (" + Count(diff.shifted) +
         (shifted == 1 ? " rank" : " ranks") +
         (onlyMovers ? " shifted by climbs and falls)" : " shifted by joins and leaves)");
}

QByteArray DiffListing(const Crawl& from, const Crawl& to, const CrawlDiff& diff, DiffFormat format,
                       ShiftedMembers shifted) {
  // Text is returned after the switch, so a value outside the three cases also gives a listing.
  switch (format) {
    case DiffFormat::kCsv:
      return CsvListing(diff);
    case DiffFormat::kJson:
      return JsonListing(from, to, diff);
    case DiffFormat::kText:
      break;
  }
  return TextListing(from, to, diff, shifted);
}

}  // namespace velkaro
