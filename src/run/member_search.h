// The member search over a page that comes in slices: the member pattern's
// matches across all the slices, in order, exactly those one search of the
// whole page (of its member lines, see member_lines.h) finds.
//
// A slice of whole lines is cut to its member lines and searched alone: no
// match crosses a line feed. A slice that ends inside a line is searched as
// the first part of the rest of that line: an attempt that runs into its
// end is carried over, with what it looks back at, and searched again with
// the next slice (regex_engine.h, SearchSegment).
//
// One compiled pattern serves every search of the process: compiling it
// with the code for segments costs more than searching a page.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "regex/regex_engine.h"
#include "text/text.h"

namespace velkaro {

// Where a slice lies in its page's lines.
struct SliceEdges {
  bool startsLine = true;  // at the page's start or just after a line feed
  bool endsLine = true;    // just after a line feed or at the page's end
};

// One member the search found.
struct FoundMember {
  Text name;   // GBK: group kMemberNameGroup
  Text whole;  // GBK: the whole match, when asked for
  // The match began in an earlier slice (an attempt carried over), so it
  // cannot be found in this slice's text.
  bool beganEarlier = false;
};

// What one slice gave.
struct SliceMembers {
  std::vector<FoundMember> members;
  // Once the engine's limit (or another engine error) ended the search: the
  // byte of this slice's text from which on no name was read, or nothing
  // when that point lies in an earlier slice (where a carried attempt
  // began, see CarriedFrom).
  std::optional<std::size_t> unreadFrom;
  // A new attempt is carried over: the byte of this slice's text where it
  // began.
  std::optional<std::size_t> carriedFrom;
};

class MemberSearch {
 public:
  MemberSearch();

  // The members (GBK) the next slice completes, in order; none once the
  // search has ended. `wholeMatches` fills in FoundMember::whole.
  [[nodiscard]] SliceMembers Next(std::string_view slice, SliceEdges edges,
                                  bool wholeMatches = false);
  // True once the engine's match limit has ended the search: as in a search
  // of the whole page, no later match is looked for. Another engine error
  // ends it too (the member pattern meets none: no lookarounds, no
  // recursion).
  [[nodiscard]] bool Ended() const { return ended_; }
  // The UTF-16 units carried over to the next slice. The next slice should
  // be at least as long: an attempt that runs on over many slices then
  // costs time in proportion to its length, not to its square.
  [[nodiscard]] std::size_t CarriedUnits() const { return carried_.size(); }

 private:
  const CompiledRegex& regex_;
  std::u16string carried_;  // from the last slice: context, then an unfinished attempt
  std::size_t carriedStart_ = 0;  // where in carried_ the search goes on
  bool ended_ = false;
};

}  // namespace velkaro
