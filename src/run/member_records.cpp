#include "run/member_records.h"

#include <algorithm>
#include <cctype>
#include <limits>

#include "run/member_pattern.h"
#include "text/code_pages.h"
#include "html/html_entities.h"
#include "html/html_tags.h"
#include "text/qstring_gbk.h"
#include "text/url_encode.h"

namespace velkaro {
namespace {

constexpr std::int64_t kMembersPerPage = 20;

constexpr std::string_view kRowTag = "tr";
constexpr std::string_view kCellTag = "td";
constexpr std::string_view kLinkTag = "a";
constexpr std::string_view kRowClass = "drl_list_item";
constexpr std::string_view kOwnRowClass = "drl_list_item_self";  // the signed-in member's row
constexpr std::string_view kRankCell = "drl_item_index";
constexpr std::string_view kLevelCell = "drl_item_title";
constexpr std::string_view kExperienceCell = "drl_item_exp";
constexpr std::string_view kVipMark = "drl_item_vip";
constexpr std::string_view kLevelClassStart = "bg_lv";
constexpr std::string_view kUserNameAttribute = "username";
constexpr std::string_view kLinkAttribute = "href";
constexpr std::string_view kUserNameParameter = "un=";
// Digits a number field may have: every 18-digit number fits 64 bits.
constexpr std::size_t kMostDigits = 18;

// The cells of a row whose content is read.
enum class Cell { kOther, kRank, kLevel, kExperience };

// What a member row says.
struct RowFields {
  std::optional<std::int64_t> rank;
  std::optional<int> level;
  std::optional<std::int64_t> experience;
  bool vip = false;
};

bool IsGbkLeadByte(char c) {
  return static_cast<unsigned char>(c) >= 0x80;
}

// A byte below 0x40 is neither the first nor the second byte of a GBK
// pair: it is a character of its own, and one ends right after it.
bool EndsGbkCharacter(char c) {
  return static_cast<unsigned char>(c) < 0x40;
}

// Where `sought` first starts at or after `from` on a character boundary
// of GBK `text` (`from` being one); npos when nowhere. The walk over the
// characters before a candidate starts after the last byte below 0x40
// before it: markup has one every few bytes, so a page is not walked from
// its start for every match.
std::size_t FindOnBoundary(std::string_view text, std::string_view sought, std::size_t from) {
  std::size_t boundary = from;
  for (std::size_t at = text.find(sought, from); at != std::string_view::npos;
       at = text.find(sought, at + 1)) {
    for (std::size_t back = at; back > boundary; --back) {
      if (EndsGbkCharacter(text[back - 1])) {
        boundary = back;
        break;
      }
    }
    while (boundary < at) boundary += IsGbkLeadByte(text[boundary]) ? 2 : 1;
    if (boundary == at) return at;
  }
  return std::string_view::npos;
}

// The number `text` holds, blanks around it allowed; nothing for anything
// else.
std::optional<std::int64_t> WholeNumber(std::string_view text) {
  text = WithoutHtmlBlanks(text);
  if (text.empty() || text.size() > kMostDigits) return std::nullopt;
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// N of a tag of class bg_lvN; nothing for a tag without one.
std::optional<int> LevelOf(const HtmlTag& tag) {
  for (std::string_view word : tag.Classes()) {
    if (word.substr(0, kLevelClassStart.size()) != kLevelClassStart) continue;
    const std::optional<std::int64_t> level = WholeNumber(word.substr(kLevelClassStart.size()));
    if (level && *level <= std::numeric_limits<int>::max()) return static_cast<int>(*level);
  }
  return std::nullopt;
}

Cell CellOf(const HtmlTag& cell) {
  if (cell.HasClass(kRankCell)) return Cell::kRank;
  if (cell.HasClass(kLevelCell)) return Cell::kLevel;
  if (cell.HasClass(kExperienceCell)) return Cell::kExperience;
  return Cell::kOther;
}

// Puts the number a rank or experience cell's text holds into its field.
void FinishCell(Cell cell, std::string_view cellText, RowFields& fields) {
  if (cell == Cell::kRank && !fields.rank) fields.rank = WholeNumber(cellText);
  if (cell == Cell::kExperience && !fields.experience) fields.experience = WholeNumber(cellText);
}

// The fields of one member row's markup.
RowFields ReadRow(std::string_view row) {
  RowFields fields;
  Cell cell = Cell::kOther;
  std::string cellText;  // the text of a rank or experience cell, tags left out
  std::size_t at = 0;
  for (std::optional<HtmlTag> tag = NextTag(row, 0);; tag = NextTag(row, at)) {
    const std::size_t textEnd = tag ? tag->begin : row.size();
    if (cell == Cell::kRank || cell == Cell::kExperience) cellText += row.substr(at, textEnd - at);
    if (!tag) break;
    at = tag->end;
    if (tag->closing && !tag->Is(kCellTag)) continue;
    if (tag->HasClass(kVipMark)) fields.vip = true;
    if (tag->Is(kCellTag)) {
      FinishCell(cell, cellText, fields);
      cell = tag->closing ? Cell::kOther : CellOf(*tag);
      cellText.clear();
    } else if (cell == Cell::kLevel && !fields.level) {
      fields.level = LevelOf(*tag);
    }
  }
  FinishCell(cell, cellText, fields);
  return fields;
}

bool IsMemberRow(const HtmlTag& row) {
  return row.HasClass(kRowClass) || row.HasClass(kOwnRowClass);
}

// The '<' of the member row that holds a match starting at `at`: the last
// <tr> between `floor` and it, when it is a member row's and no </tr>
// comes between. Only that tag is read to its end: reading every tag on
// the way there could read the same unclosed markup again and again.
std::optional<std::size_t> RowStart(std::string_view text, std::size_t floor, std::size_t at) {
  for (std::size_t open = at; open > floor;) {
    open = text.rfind('<', open - 1);
    if (open == std::string_view::npos || open < floor) return std::nullopt;
    const std::optional<HtmlTagName> name = TagNameAt(text, open);
    if (!name || !name->Is(kRowTag)) continue;
    if (name->closing || !IsMemberRow(*TagAt(text, open))) return std::nullopt;
    return open;
  }
  return std::nullopt;
}

// Where the row holding a match that ends at `from` ends: at the next <tr>
// or </tr>, else at the text's end.
std::size_t RowEnd(std::string_view text, std::size_t from) {
  for (std::optional<HtmlTag> tag = NextTag(text, from); tag; tag = NextTag(text, tag->end)) {
    if (tag->Is(kRowTag)) return tag->begin;
  }
  return text.size();
}

// The link tag the match at `at` lies in; nothing when it lies in none
// after `floor`.
std::optional<HtmlTag> LinkAround(std::string_view text, std::size_t floor, std::size_t at) {
  const std::size_t open = at > floor ? text.rfind('<', at - 1) : std::string_view::npos;
  if (open == std::string_view::npos || open < floor) return std::nullopt;
  std::optional<HtmlTag> tag = TagAt(text, open);
  if (!tag || tag->closing || !tag->Is(kLinkTag) || tag->end <= at) return std::nullopt;
  return tag;
}

std::string GbkToUtf8(const Text& gbk) {
  return GbkToQString(gbk).toStdString();
}

// The un= value of a link, percent-decoded; empty without one.
Text UserNameParameter(std::string_view href) {
  const Text link = Utf16ToGbk(DecodeHtmlEntities(GbkToUtf16(href)));
  const std::size_t query = link.find('?');
  if (query == Text::npos) return {};
  const std::size_t end = std::min(link.find('#', query), link.size());
  for (std::size_t at = query + 1; at < end;) {
    const std::size_t next = std::min(link.find('&', at), end);
    const std::string_view parameter = std::string_view(link).substr(at, next - at);
    if (parameter.substr(0, kUserNameParameter.size()) == kUserNameParameter)
      return PercentDecode(parameter.substr(kUserNameParameter.size()));
    at = next + 1;
  }
  return {};
}

// Whether `text` holds a percent escape ("%" and two hex digits).
bool HoldsPercentEscape(std::string_view text) {
  for (std::size_t at = text.find('%'); at != std::string_view::npos; at = text.find('%', at + 1)) {
    if (at + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[at + 1])) != 0 &&
        std::isxdigit(static_cast<unsigned char>(text[at + 2])) != 0)
      return true;
  }
  return false;
}

// The username attribute's value: character references decoded, then,
// when it holds a percent escape, percent-decoded (the forum's form); a
// plain name as written.
Text UserNameAttribute(std::string_view attribute) {
  const Text value = Utf16ToGbk(DecodeHtmlEntities(GbkToUtf16(attribute)));
  return HoldsPercentEscape(value) ? PercentDecode(value) : value;
}

// The link's username attribute, else its un= parameter; nothing when
// both are missing or empty.
std::optional<std::string> UserNameOf(const HtmlTag& link) {
  const std::string_view attribute = link.Attribute(kUserNameAttribute).value_or("");
  if (!attribute.empty()) return GbkToUtf8(UserNameAttribute(attribute));
  const Text parameter = UserNameParameter(link.Attribute(kLinkAttribute).value_or(""));
  if (!parameter.empty()) return GbkToUtf8(parameter);
  return std::nullopt;
}

// Fills in what the markup around a placed match says; `text` ends where
// the next match begins, and `floor` is where the one before it ended.
void ReadAroundMatch(std::string_view text, std::size_t floor, const MemberMatch& match,
                     MemberRecord& record) {
  if (const std::optional<HtmlTag> link = LinkAround(text, floor, match.begin))
    record.userName = UserNameOf(*link);
  const std::optional<std::size_t> rowStart = RowStart(text, floor, match.begin);
  if (!rowStart) return;
  const std::size_t rowEnd = RowEnd(text, match.end);
  const RowFields fields = ReadRow(text.substr(*rowStart, rowEnd - *rowStart));
  if (fields.rank) record.rank = *fields.rank;
  record.level = fields.level;
  record.experience = fields.experience;
  record.vip = fields.vip;
}

// For every match, where the next placed match begins (the text's end
// after the last).
std::vector<std::size_t> Ceilings(const std::vector<MemberMatch>& matches, std::size_t textEnd) {
  std::vector<std::size_t> ceilings(matches.size(), textEnd);
  for (std::size_t i = matches.size(); i-- > 1;)
    ceilings[i - 1] = matches[i].placed ? matches[i].begin : ceilings[i];
  return ceilings;
}

}  // namespace

MemberMatch PlaceMatch(std::string_view text, Text name, std::string_view whole,
                       std::size_t from) {
  MemberMatch match;
  match.name = std::move(name);
  const std::size_t at = FindOnBoundary(text, whole, std::min(from, text.size()));
  if (at != std::string_view::npos) {
    match.placed = true;
    match.begin = at;
    match.end = at + whole.size();
  }
  return match;
}

std::vector<MemberMatch> PlaceMatches(const RegexObject& regex, std::string_view text,
                                      const PagePart& part) {
  std::vector<MemberMatch> matches;
  matches.reserve(static_cast<std::size_t>(regex.MatchCount()));
  std::size_t from = part.searchedFrom;
  for (int j = 1; j <= regex.MatchCount(); ++j) {
    matches.push_back(
        PlaceMatch(text, regex.SubMatchText(j, kMemberNameGroup), regex.MatchText(j), from));
    if (matches.back().placed) from = matches.back().end;
  }
  return matches;
}

std::vector<MemberRecord> ReadMemberRecords(std::string_view text,
                                            const std::vector<MemberMatch>& matches,
                                            const PagePart& part) {
  std::vector<MemberRecord> records;
  records.reserve(matches.size());
  const std::vector<std::size_t> ceilings = Ceilings(matches, text.size());
  std::size_t floor = 0;
  for (std::size_t i = 0; i < matches.size(); ++i) {
    const MemberMatch& match = matches[i];
    MemberRecord record;
    record.page = part.page;
    record.rank =
        part.membersBefore + static_cast<std::int64_t>(i) + 1 + kMembersPerPage * (part.page - 1);
    record.name = GbkHtmlToUtf8(match.name);
    record.rawName = match.name;
    if (match.placed) {
      ReadAroundMatch(text.substr(0, ceilings[i]), floor, match, record);
      floor = match.end;
    }
    records.push_back(std::move(record));
  }
  return records;
}

std::vector<MemberRecord> MemberRecordsOf(const RegexObject& regex, std::string_view text,
                                          const PagePart& part) {
  return ReadMemberRecords(text, PlaceMatches(regex, text, part), part);
}

}  // namespace velkaro
