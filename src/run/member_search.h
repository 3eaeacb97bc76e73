// The member search over a page that comes in slices: the member pattern's
// matches across all the slices, in order, exactly those one search of the
// whole page (of its member lines, see member_lines.h) finds.
//
// A slice of whole lines is cut to its member lines and searched alone: no
// match crosses a line feed. A slice that ends inside a line is searched as
// the first part of the rest of that line: an attempt that runs into its
// end is carried over, with what it looks back at, and searched again with
// the next slice (regex_engine.h, SearchSegment).
#pragma once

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

class MemberSearch {
 public:
  MemberSearch();

  // The member names (GBK, group kMemberNameGroup) the next slice completes,
  // in order; empty once the search has ended.
  [[nodiscard]] std::vector<Text> Next(std::string_view slice, SliceEdges edges);
  // True once the engine's match limit has ended the search: as in a search
  // of the whole page, no later match is looked for. Another engine error
  // ends it too; one search of the whole page would then drop the names
  // found before it as well, which the slices already appended keep (the
  // member pattern meets no such error: no lookarounds, no recursion).
  [[nodiscard]] bool Ended() const { return ended_; }
  // The UTF-16 units carried over to the next slice. The next slice should
  // be at least as long: an attempt that runs on over many slices then
  // costs time in proportion to its length, not to its square.
  [[nodiscard]] std::size_t CarriedUnits() const { return carried_.size(); }

 private:
  CompiledRegex regex_;
  std::u16string carried_;  // from the last slice: context, then an unfinished attempt
  std::size_t carriedStart_ = 0;  // where in carried_ the search goes on
  bool ended_ = false;
};

}  // namespace velkaro
