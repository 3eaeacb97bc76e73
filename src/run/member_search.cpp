#include "run/member_search.h"

#include <algorithm>

#include "run/member_lines.h"
#include "run/member_pattern.h"
#include "text/code_pages.h"

namespace velkaro {
namespace {

// The member name of `match` as GBK; empty when its group took no part.
Text NameOf(std::u16string_view units, const RegexMatch& match) {
  const auto& group = match.groups[static_cast<std::size_t>(kMemberNameGroup - 1)];
  return group ? Utf16ToGbk(units.substr(group->offset, group->length)) : Text();
}

}  // namespace

MemberSearch::MemberSearch()
    : regex_(GbkToUtf16(kMemberPattern), RegexOptions{}, CompiledRegex::Subjects::kInSegments) {}

std::vector<Text> MemberSearch::Next(std::string_view slice, SliceEdges edges) {
  std::vector<Text> names;
  if (ended_) return names;
  std::string_view searched = slice;
  if (carried_.empty() && edges.startsLine && edges.endsLine) {
    searched = MemberLines(slice);
    if (searched.empty()) return names;
  }
  std::u16string units = std::move(carried_);
  units += GbkToUtf16(searched);
  const SegmentMatches found = regex_.SearchSegment(units, carriedStart_, !edges.endsLine);
  names.reserve(found.matches.size());
  for (const RegexMatch& match : found.matches) names.push_back(NameOf(units, match));
  // What the next slice must see before its own units: the unfinished
  // attempt, or, inside a line, the units a search looks back at.
  std::size_t keepFrom = units.size();
  switch (found.end) {
    case SegmentEnd::kCarried: keepFrom = found.carryFrom; break;
    case SegmentEnd::kSearched: break;
    case SegmentEnd::kLimited:
    case SegmentEnd::kFailed: ended_ = true; return names;
  }
  if (edges.endsLine) {
    carried_.clear();
    carriedStart_ = 0;
    return names;
  }
  const std::size_t contextFrom = keepFrom - std::min(keepFrom, regex_.LookBehind());
  carried_.assign(units, contextFrom);
  carriedStart_ = keepFrom - contextFrom;
  return names;
}

}  // namespace velkaro
