// Member records for diff tests: one page of members ranked in the order
// given, each with its name as its user name and a level.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "run/member_record.h"

namespace velkaro::testing {

// A member of page 1 at `rank`, its name also its user name.
inline MemberRecord RankedMember(std::int64_t rank, const std::string& name, int level) {
  MemberRecord record;
  record.page = 1;
  record.rank = rank;
  record.name = name;
  record.userName = name;
  record.level = level;
  return record;
}

// The members `namesAndLevels` names, ranked 1, 2, ... in that order.
inline std::vector<MemberRecord> Ranked(
    const std::vector<std::pair<std::string, int>>& namesAndLevels) {
  std::vector<MemberRecord> records;
  for (const auto& [name, level] : namesAndLevels)
    records.push_back(RankedMember(static_cast<std::int64_t>(records.size()) + 1, name, level));
  return records;
}

}  // namespace velkaro::testing
