// What a member-ranking page says about one member the member pattern
// finds: the fields of its table row. A field the row does not have, or
// that the row could not be read for, is empty.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velkaro {

struct MemberRecord {
  std::int64_t page = 0;  // 1-based
  // The number the row shows; where it shows none (the first three show a
  // picture) or cannot be read, the member's place on the page plus 20 per
  // page before it.
  std::int64_t rank = 0;
  std::string name;                     // UTF-8: the pattern's name, character references decoded
  std::optional<std::string> userName;  // UTF-8: the link's username, else its un=, percent-decoded
  std::optional<int> level;             // from the title cell's bg_lvN
  std::optional<std::int64_t> experience;
  std::optional<bool> vip;  // empty when the row could not be read
  // The name as the page writes it (GBK, character references kept): what the text output shows.
  std::string rawName = {};

  bool operator==(const MemberRecord&) const = default;
};

}  // namespace velkaro
