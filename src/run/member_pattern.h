// The member pattern: what picks one member out of a forum's member-ranking
// page. The tool, its tests, the fuzzer and the benchmarks all use this one
// definition.
#pragma once

#include <string_view>

#include "regex/regex_object.h"

namespace velkaro {

// Matches one member link; group kMemberNameGroup holds the member's name.
inline constexpr char kMemberPattern[] = "username=\"(.*?)\">(.*?)</a>";
inline constexpr int kMemberNameGroup = 2;
// How every match of the member pattern starts (letters in any case).
inline constexpr char kMemberPatternStart[] = "username=\"";

// Searches `text` for every member link; false when the search could not run.
inline bool SearchForMembers(RegexObject& regex, std::string_view text) {
  return regex.Search(kMemberPattern, text);
}

}  // namespace velkaro
