/*
 * Turns a finished CrawlDiff into the bytes of a listing. DiffListing picks one of three
 * renderers, and each of them walks the same four lists in the same order: joined, left, moved,
 * then level changes, keeping the order inside each list. The renderers share no state and only
 * read the diff. Text and JSON also name the two crawls, while CSV holds nothing but the changes.
 */
#include "cli/diff_formats.h"

#include "cli/crawl_listing.h"
#include "cli/table_cells.h"

namespace velkaro {
namespace {

// The column order has to match the order in which CsvRow joins its fields.
constexpr char kCsvHeader[] = "change,name,user_name,old_rank,new_rank,old_level,new_level";

// Widens a level to the 64-bit optional that the number cells take. An unknown level stays absent
// instead of turning into 0.
std::optional<std::int64_t> LevelNumber(const std::optional<int>& level) {
  return level ? std::optional<std::int64_t>(*level) : std::nullopt;
}

// --- text ---

// "甲 (user 甲甲)": the name, and the user name when it differs.
QByteArray Who(const DiffMember& member) {
  QByteArray who = QByteArray::fromStdString(member.name);
  if (member.userName && *member.userName != member.name)
    who += " (" + QByteArray::fromStdString(*member.userName) + ")";
  return who;
}

// The question mark keeps an unknown level apart from a real level 0, which prints as "0".
QByteArray LevelText(const std::optional<int>& level) {
  return level ? QByteArray::number(*level) : QByteArray("?");
}

QByteArray TextListing(const Crawl& from, const Crawl& to, const CrawlDiff& diff) {
  QByteArray out = DiffSummary(diff) + "\n";
  out += "crawl " + QByteArray::number(static_cast<qlonglong>(from.id)) + " (" +
         TimeText(from.ended).toUtf8() + ") to crawl " +
         QByteArray::number(static_cast<qlonglong>(to.id)) + " (" + TimeText(to.ended).toUtf8() +
         ") of " + to.forum.toUtf8() + "\n";
  // A heading is written only when its list has members, so two crawls without changes give just
  // the summary and the crawl line.
  if (!diff.joined.empty()) out += "joined:\n";
  for (const DiffMember& m : diff.joined)
    out += "  " + Who(m) + ", rank " + QByteArray::number(static_cast<qlonglong>(m.rank)) +
           ", level " + LevelText(m.level) + "\n";
  if (!diff.left.empty()) out += "left:\n";
  for (const DiffMember& m : diff.left)
    out += "  " + Who(m) + ", was rank " + QByteArray::number(static_cast<qlonglong>(m.rank)) +
           ", level " + LevelText(m.level) + "\n";
  if (!diff.moved.empty()) out += "moved:\n";
  for (const MovedMember& m : diff.moved)
    out += "  " + Who(m.member) + ", rank " +
           QByteArray::number(static_cast<qlonglong>(m.oldRank)) + " -> " +
           QByteArray::number(static_cast<qlonglong>(m.member.rank)) + "\n";
  if (!diff.levelChanged.empty()) out += "level:\n";
  for (const LevelChange& m : diff.levelChanged)
    out += "  " + Who(m.member) + ", level " + LevelText(m.oldLevel) + " -> " +
           LevelText(m.member.level) + "\n";
  return out;
}

// --- csv ---

QByteArray CsvRow(const char* change, const DiffMember& m, std::optional<std::int64_t> oldRank,
                  std::optional<std::int64_t> newRank, std::optional<std::int64_t> oldLevel,
                  std::optional<std::int64_t> newLevel) {
  // The change word goes in without CsvText, so it must be a plain word with no comma or quote. A
  // missing user name still leaves its empty field, which keeps the later columns in place.
  return QByteArray(change) + ',' + CsvText(m.name) + ',' +
         (m.userName ? CsvText(*m.userName) : QByteArray()) + ',' + CsvNumber(oldRank) + ',' +
         CsvNumber(newRank) + ',' + CsvNumber(oldLevel) + ',' + CsvNumber(newLevel) + kCsvLineEnd;
}

QByteArray CsvListing(const CrawlDiff& diff) {
  // The byte order mark must be the very first bytes, ahead of the header. The header is written
  // even when nothing changed.
  QByteArray out = QByteArray(kCsvByteOrderMark) + kCsvHeader + kCsvLineEnd;
  for (const DiffMember& m : diff.joined)
    out += CsvRow("joined", m, std::nullopt, m.rank, std::nullopt, LevelNumber(m.level));
  // The rank and level of a member who left are those of the older crawl, so they fill the old
  // columns; for one who joined they fill the new ones.
  for (const DiffMember& m : diff.left)
    out += CsvRow("left", m, m.rank, std::nullopt, LevelNumber(m.level), std::nullopt);
  for (const MovedMember& m : diff.moved)
    out += CsvRow("moved", m.member, m.oldRank, m.member.rank, std::nullopt, std::nullopt);
  for (const LevelChange& m : diff.levelChanged)
    out += CsvRow("level", m.member, std::nullopt, std::nullopt, LevelNumber(m.oldLevel),
                  LevelNumber(m.member.level));
  return out;
}

// --- json ---

// The fields of M, without the braces.
QByteArray JsonMemberFields(const DiffMember& m) {
  // Leaving the braces to JsonArray lets the moved and level lists append their own fields to the
  // same object. There "rank" and "level" are the newer values: a move from 9 to 4 gives rank 4,
  // old_rank 9, new_rank 4.
  return "\"name\": " + JsonText(m.name) +
         ", \"user_name\": " + (m.userName ? JsonText(*m.userName) : QByteArray("null")) +
         ", \"rank\": " + JsonNumber(m.rank) + ", \"level\": " + JsonNumber(LevelNumber(m.level));
}

QByteArray JsonSide(const Crawl& crawl) {
  return "{\"crawl\": " + JsonNumber(crawl.id) +
         ", \"ended\": " + (crawl.ended ? JsonText(TimeText(crawl.ended)) : QByteArray("null")) +
         "}";
}

// `object` returns the inside of one object and the braces are added here. The comma is written
// before each item but the first, so none trails: two items give "[", "{A}", ",{B}", "]", apart
// from line breaks and indents.
template <typename Item, typename Object>
QByteArray JsonArray(const std::vector<Item>& items, Object object) {
  if (items.empty()) return "[]";
  QByteArray out = "[";
  for (std::size_t i = 0; i < items.size(); ++i)
    out += (i == 0 ? "\n    {" : ",\n    {") + object(items[i]) + "}";
  return out += "\n  ]";
}

QByteArray JsonListing(const Crawl& from, const Crawl& to, const CrawlDiff& diff) {
  // The forum is taken from the newer crawl alone, so both crawls must be of one forum. The brace
  // opened here is closed by the return.
  QByteArray out = "{\n  \"forum\": " + JsonText(to.forum) + ",\n  \"from\": " + JsonSide(from) +
                   ",\n  \"to\": " + JsonSide(to);
  out += ",\n  \"joined\": " + JsonArray(diff.joined, JsonMemberFields);
  out += ",\n  \"left\": " + JsonArray(diff.left, JsonMemberFields);
  out += ",\n  \"moved\": " + JsonArray(diff.moved, [](const MovedMember& m) {
           return JsonMemberFields(m.member) + ", \"old_rank\": " + JsonNumber(m.oldRank) +
                  ", \"new_rank\": " + JsonNumber(m.member.rank);
         });
  out += ",\n  \"level_changed\": " + JsonArray(diff.levelChanged, [](const LevelChange& m) {
           return JsonMemberFields(m.member) +
                  ", \"old_level\": " + JsonNumber(LevelNumber(m.oldLevel)) +
                  ", \"new_level\": " + JsonNumber(LevelNumber(m.member.level));
         });
  return out += "\n}\n";
}

}  // namespace

// Counts are list sizes and zeros are kept, so an empty diff reads "+0 joined, -0 left, 0 moved, 0
// level".
QByteArray DiffSummary(const CrawlDiff& diff) {
  return "+" + QByteArray::number(static_cast<qlonglong>(diff.joined.size())) + " joined, -" +
         QByteArray::number(static_cast<qlonglong>(diff.left.size())) + " left, " +
         QByteArray::number(static_cast<qlonglong>(diff.moved.size())) + " moved, " +
         QByteArray::number(static_cast<qlonglong>(diff.levelChanged.size())) + " level";
}

QByteArray DiffListing(const Crawl& from, const Crawl& to, const CrawlDiff& diff,
                       DiffFormat format) {
  switch (format) {
    case DiffFormat::kCsv:
      return CsvListing(diff);
    case DiffFormat::kJson:
      return JsonListing(from, to, diff);
    case DiffFormat::kText:
      break;
  }
  return TextListing(from, to, diff);
}

}  // namespace velkaro
