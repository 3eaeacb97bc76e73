// Member records: reading each member's table row around the place where
// the member pattern found the member.
//
// A row is <tr class="drl_list_item">, with the cells td.drl_item_index
// (the rank), td.drl_item_name (the link the pattern finds), td.drl_item_title
// (a tag of class bg_lvN: the level), td.drl_item_exp (the experience) and
// a VIP mark of class drl_item_vip. The row of a match lies between the
// match before it and the one after it; only the text handed over is read,
// so any contiguous part of a page gives the records of the matches in it,
// with what that part holds of their rows.
//
// The user name is the link's username attribute, else its un= parameter;
// the forum writes both percent-encoded GBK (%BB%E1 for 会), and a name
// without a percent escape stays as written.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "regex/regex_object.h"
#include "run/member_record.h"
#include "text/text.h"

namespace velkaro {

// One match of the member pattern in the text handed over.
struct MemberMatch {
  Text name;              // the name group, GBK as the page writes it
  bool placed = false;    // false when its place in the text could not be found
  std::size_t begin = 0;  // byte offsets of the whole match in the text
  std::size_t end = 0;
};

// Which page the text is, and what came before the matches in it.
struct PagePart {
  std::int64_t page = 1;
  int membersBefore = 0;         // matches in the page's earlier parts
  std::size_t searchedFrom = 0;  // where in the text the searched part starts
};

// A match whose name group is `name` and whole text `whole`, placed in GBK
// `text` where `whole` first stands at or after `from` (a character
// boundary), else not placed.
[[nodiscard]] MemberMatch PlaceMatch(std::string_view text, Text name, std::string_view whole,
                                     std::size_t from);

// The matches of the last search of `regex`, placed in `text`: the search
// ran over a part of `text` starting at `part.searchedFrom`. A match whose
// text is not found there (a byte GBK cannot decode) is not placed.
[[nodiscard]] std::vector<MemberMatch> PlaceMatches(const RegexObject& regex, std::string_view text,
                                                    const PagePart& part);

// The records of `matches`, in their order; `text` is GBK page text.
[[nodiscard]] std::vector<MemberRecord> ReadMemberRecords(std::string_view text,
                                                          const std::vector<MemberMatch>& matches,
                                                          const PagePart& part);

// The records of the last search of `regex` over a part of `text` (a text
// searched at once; the run reads its pages in slices, page_slices.h).
[[nodiscard]] std::vector<MemberRecord> MemberRecordsOf(const RegexObject& regex,
                                                        std::string_view text,
                                                        const PagePart& part);

}  // namespace velkaro
