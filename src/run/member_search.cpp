#include "run/member_search.h"

#include <algorithm>

#include "run/member_lines.h"
#include "run/member_pattern.h"
#include "text/code_pages.h"

namespace velkaro {
namespace {

// The member pattern compiled once for the process; searches only read it.
const CompiledRegex& MemberPatternInSegments() {
  static const CompiledRegex regex(GbkToUtf16(kMemberPattern), RegexOptions{},
                                   CompiledRegex::Subjects::kInSegments);
  return regex;
}

// The member name of `match` as GBK; empty when its group took no part.
Text NameOf(std::u16string_view units, const RegexMatch& match) {
  const auto& group = match.groups[static_cast<std::size_t>(kMemberNameGroup - 1)];
  return group ? Utf16ToGbk(units.substr(group->offset, group->length)) : Text();
}

// The GBK bytes the units of `units` from `from` to `to` take. A unit GBK
// cannot hold becomes one substitute byte, as it does where the page was
// converted.
std::size_t GbkBytes(std::u16string_view units, std::size_t from, std::size_t to) {
  return to > from ? Utf16ToGbk(units.substr(from, to - from)).size() : 0;
}

}  // namespace

MemberSearch::MemberSearch() : regex_(MemberPatternInSegments()) {}

SliceMembers MemberSearch::Next(std::string_view slice, SliceEdges edges, bool wholeMatches) {
  SliceMembers found;
  if (ended_) return found;
  std::string_view searched = slice;
  if (carried_.empty() && edges.startsLine && edges.endsLine) {
    searched = MemberLines(slice);
    if (searched.empty()) return found;
  }
  // Byte offsets in `slice` are those in `searched` plus where it starts.
  const std::size_t searchedAt = static_cast<std::size_t>(searched.data() - slice.data());
  const std::size_t carriedUnits = carried_.size();
  std::u16string units = std::move(carried_);
  units += GbkToUtf16(searched);
  // The byte of the slice where unit `at` of `units` stands; nothing for a
  // unit of an earlier slice.
  const auto byteOf = [&](std::size_t at) -> std::optional<std::size_t> {
    if (at < carriedUnits) return std::nullopt;
    return searchedAt + GbkBytes(units, carriedUnits, at);
  };
  const SegmentMatches segment = regex_.SearchSegment(units, carriedStart_, !edges.endsLine);
  found.members.reserve(segment.matches.size());
  for (const RegexMatch& match : segment.matches) {
    FoundMember member{NameOf(units, match), {}, match.whole.offset < carriedUnits};
    if (wholeMatches)
      member.whole = Utf16ToGbk(std::u16string_view(units).substr(match.whole.offset, match.whole.length));
    found.members.push_back(std::move(member));
  }
  // What the next slice must see before its own units: the unfinished
  // attempt, or, inside a line, the units a search looks back at.
  std::size_t keepFrom = units.size();
  switch (segment.end) {
    case SegmentEnd::kCarried:
      keepFrom = segment.carryFrom;
      found.carriedFrom = byteOf(segment.carryFrom);  // nothing: an earlier attempt goes on
      break;
    case SegmentEnd::kSearched: break;
    case SegmentEnd::kLimited:
    case SegmentEnd::kFailed: {
      // The engine gave up in the search that began after the last match.
      const std::size_t stoppedAt =
          segment.matches.empty()
              ? carriedStart_
              : segment.matches.back().whole.offset + segment.matches.back().whole.length;
      found.unreadFrom = byteOf(stoppedAt);
      ended_ = true;
      carried_.clear();
      return found;
    }
  }
  if (edges.endsLine) {
    carried_.clear();
    carriedStart_ = 0;
    return found;
  }
  const std::size_t contextFrom = keepFrom - std::min(keepFrom, regex_.LookBehind());
  carried_.assign(units, contextFrom);
  carriedStart_ = keepFrom - contextFrom;
  return found;
}

}  // namespace velkaro
