// A large page's own steps, from its body to its names appended, taken a
// slice at a time so that the thread's events flow in between: find where
// the page ends (its first zero byte), read its charset, then slice by
// slice convert (UTF-8 pages to GBK), search, decorate and append.
//
// Slices end after a line feed, so each holds whole lines; a line longer
// than a slice is cut after a byte below 0x80, where a character ends in
// GBK and UTF-8 alike, and its unfinished match attempt is carried on into
// the next slice, which is then at least as long as what was carried
// (member_search.h). The names are exactly those one search of the whole
// page finds, in the same order.
//
// What a step holds besides the body is bounded by the slice: its text (a
// UTF-8 page's slice converted to GBK), its UTF-16 copy, its matches and its
// decorated names; only a single match attempt longer than a slice makes a
// slice longer. Each slice's names are appended as soon as it is searched,
// so a stop between two steps keeps the names of the slices already
// appended and no more: whole names only, since a name never spans two
// slices.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "run/member_search.h"
#include "run/page_charset.h"
#include "run/page_repeats.h"
#include "run/run_view.h"
#include "text/text.h"

namespace velkaro {

// The page bytes one slice takes: a slice is searched, decorated and
// appended in a few milliseconds.
inline constexpr std::size_t kSliceBytes = 512 << 10;
// The bytes one step of the page-end or charset scan looks at.
inline constexpr std::size_t kScanStepBytes = 16 << 20;

// The names a page appended, and whether it was stopped before its end.
struct PageNames {
  int count = 0;
  std::uint64_t hash = NamesHash().Value();  // of the names in order (page_repeats.h)
  bool stopped = false;
};

// One large page, taken step by step.
class PageSlices {
 public:
  // `headerBlock` is the page's response header block.
  PageSlices(Bytes body, Text headerBlock, std::size_t sliceBytes = kSliceBytes,
             std::int64_t pageNumber = 1);
  PageSlices(const PageSlices&) = delete;
  PageSlices& operator=(const PageSlices&) = delete;

  // Takes the next step, appending to `view` what it finds; false once the
  // page is done.
  bool Step(RunView& view);
  // The names appended so far.
  [[nodiscard]] PageNames Names() const { return {count_, hash_.Value(), false}; }

 private:
  enum class Stage { kPageEnd, kCharset, kSlices, kDone };

  void FindPageEnd();
  void ReadCharset();
  void TakeSlice(RunView& view);
  // Hands a view that lists members the slice's names as records. A large
  // page's rows are not read: each record has its name and counted rank.
  void AppendRecords(RunView& view, const std::vector<Text>& names) const;

  Text page_;
  Text headerBlock_;
  std::size_t sliceBytes_;
  std::int64_t pageNumber_;
  Stage stage_ = Stage::kPageEnd;
  std::size_t at_ = 0;  // where the current stage goes on in the page
  std::optional<CharsetScan> charset_;  // once the page's end is known
  bool utf8_ = false;
  MemberSearch search_;
  int count_ = 0;
  NamesHash hash_;
};

// Takes a large page's steps with the thread's events let in after each,
// until the page is done or the view says stop; then hands the memory the
// page used back to the system.
[[nodiscard]] PageNames AppendPageInSlices(RunView& view, Bytes body, const Text& headerBlock,
                                           std::size_t sliceBytes = kSliceBytes,
                                           std::int64_t pageNumber = 1);

}  // namespace velkaro
