// The part of a member-ranking page where member links can be: the member
// pattern's search runs over it instead of the whole page.
//
// Every match of the member pattern starts with kMemberPatternStart (its
// letters in any case) and stays within one line, since its dots stop at a
// line feed. GBK writes those ASCII characters as the same bytes and a line
// feed as itself, and a line decodes alone as it does within the page (the
// line feed it ends with included). So searching from the start of the
// first line holding those bytes to the end of the last one finds exactly
// the matches a search of the whole page finds.
#pragma once

#include <string_view>

namespace velkaro {

// From the start of the first line that holds kMemberPatternStart, in any
// case, through the end of the last such line and its line feed; empty
// when no line holds it.
[[nodiscard]] std::string_view MemberLines(std::string_view page);

}  // namespace velkaro
