// A page's own steps, from its body to its names and records appended,
// taken a slice at a time so that the thread's events can flow in between:
// find where the page ends (its first zero byte), read its charset, then
// slice by slice convert (UTF-8 pages to GBK), search, decorate and append
// the names, and read the records of their rows for a view that wants them.
// Every page takes this one path; a page of one slice (a member page is
// about 130 KB) is taken in one go, without events in between.
//
// Slices end after a line feed, so each holds whole lines; a line longer
// than a slice is cut after a byte below 0x80, where a character ends in
// GBK and UTF-8 alike, and its unfinished match attempt is carried on into
// the next slice, which is then at least as long as what was carried
// (member_search.h). The names are exactly those one search of the whole
// page finds, in the same order.
//
// Member rows: a slice that does not reach the page's end ends just before
// the last row start (a "<tr" after a byte below 0x80) in its second half,
// so every row lies whole in one slice and its record reads the same as in
// one search of the whole page. A row longer than half a slice (256 KiB)
// may be cut: its record then holds what its slice holds of it; a match
// that began in an earlier slice (a line longer than a slice) gets its
// name and counted rank only.
//
// What a step holds besides the body is bounded by the slice: its text (a
// UTF-8 page's slice converted to GBK), its UTF-16 copy, its matches, names
// and records; only a single match attempt longer than a slice makes a
// slice longer. Each slice's names are appended as soon as it is searched,
// so a stop between two steps keeps the names of the slices already
// appended and no more: whole names only, since a name never spans two
// slices.
//
// When the engine's match limit ends the search, the names before that
// point stand and the page says from which byte on none was read.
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
  // Set when the engine's limit ended the search early: the byte of the
  // page (as it arrived) from which on no name was read.
  std::optional<std::int64_t> unreadFrom;
};

// One page, taken step by step.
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
  [[nodiscard]] PageNames Names() const { return {count_, hash_.Value(), false, unreadFrom_}; }

 private:
  enum class Stage { kPageEnd, kCharset, kSlices, kDone };

  void FindPageEnd();
  void ReadCharset();
  void TakeSlice(RunView& view);
  // Hands a view that lists members the records of a slice's members;
  // `text` is the slice's GBK text.
  void AppendRecords(RunView& view, std::string_view text,
                     const std::vector<FoundMember>& members) const;
  // The byte of the page where byte `offset` of the current slice's GBK
  // `text` came from; `bytes` is the slice as it arrived.
  [[nodiscard]] std::int64_t PageByte(std::string_view text, std::size_t offset) const;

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
  std::int64_t carriedFrom_ = 0;  // the page byte where the attempt carried over began
  std::optional<std::int64_t> unreadFrom_;
};

// Takes a page's steps until it is done or the view says stop: a page of
// one slice in one go; a larger one with the thread's events let in after
// each step and the memory it used handed back to the system at its end.
[[nodiscard]] PageNames AppendPageInSlices(RunView& view, Bytes body, const Text& headerBlock,
                                           std::size_t sliceBytes = kSliceBytes,
                                           std::int64_t pageNumber = 1);

}  // namespace velkaro
