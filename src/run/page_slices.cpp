#include "run/page_slices.h"

#include <algorithm>
#include <cstring>

#include "platform/allocator.h"
#include "platform/event_pump.h"
#include "run/extraction_run.h"
#include "run/member_records.h"
#include "text/code_pages.h"

namespace velkaro {
namespace {

constexpr char kLineFeed = '\n';

bool IsLow(char c) {
  return static_cast<unsigned char>(c) < 0x80;
}

// Where a slice that starts at `from` ends: after the last line feed within
// `bytes` of it; inside a longer line after the last byte below 0x80 within
// them, or, when there is none, after the first one beyond; at the page's
// end when that comes first. After a byte below 0x80 every code page we read
// has ended a character, and a conversion run too.
std::size_t SliceEnd(std::string_view page, std::size_t from, std::size_t bytes) {
  if (page.size() - from <= bytes) return page.size();
  const std::string_view within = page.substr(from, bytes);
  if (const void* lineFeed = memrchr(within.data(), kLineFeed, within.size()))
    return static_cast<std::size_t>(static_cast<const char*>(lineFeed) - page.data()) + 1;
  for (std::size_t end = from + bytes; end > from; --end) {
    if (IsLow(page[end - 1])) return end;
  }
  for (std::size_t end = from + bytes; end < page.size(); ++end) {
    if (IsLow(page[end])) return end + 1;
  }
  return page.size();
}

}  // namespace

PageSlices::PageSlices(Bytes body, Text headerBlock, std::size_t sliceBytes,
                       std::int64_t pageNumber)
    : page_(std::move(body)),
      headerBlock_(std::move(headerBlock)),
      sliceBytes_(std::max<std::size_t>(sliceBytes, 1)),
      pageNumber_(pageNumber) {}

bool PageSlices::Step(RunView& view) {
  switch (stage_) {
    case Stage::kPageEnd: FindPageEnd(); break;
    case Stage::kCharset: ReadCharset(); break;
    case Stage::kSlices: TakeSlice(view); break;
    case Stage::kDone: break;
  }
  return stage_ != Stage::kDone;
}

// The page is the body up to its first zero byte.
void PageSlices::FindPageEnd() {
  const std::size_t bytes = std::min(kScanStepBytes, page_.size() - at_);
  if (const void* zero = std::memchr(page_.data() + at_, '\0', bytes)) {
    page_.resize(static_cast<std::size_t>(static_cast<const char*>(zero) - page_.data()));
  } else if ((at_ += bytes) < page_.size()) {
    return;
  }
  at_ = 0;
  charset_.emplace(headerBlock_, page_);
  stage_ = Stage::kCharset;
}

void PageSlices::ReadCharset() {
  const std::optional<bool> utf8 = charset_->Step(kScanStepBytes);
  if (!utf8) return;
  utf8_ = *utf8;
  stage_ = page_.empty() ? Stage::kDone : Stage::kSlices;
}

void PageSlices::TakeSlice(RunView& view) {
  const std::size_t end = SliceEnd(page_, at_, std::max(sliceBytes_, search_.CarriedUnits()));
  const std::string_view bytes = std::string_view(page_).substr(at_, end - at_);
  const SliceEdges edges{at_ == 0 || page_[at_ - 1] == kLineFeed,
                         end == page_.size() || page_[end - 1] == kLineFeed};
  const Text converted = utf8_ ? Utf8ToGbk(bytes) : Text();
  const std::vector<Text> names = search_.Next(utf8_ ? converted : bytes, edges);
  Text decorated;
  for (const Text& name : names) {
    hash_.Add(name);
    const bool lineBreak = view.IsOptionOn(NameOption::kLineBreak);
    const bool atSign = view.IsOptionOn(NameOption::kAtSign);
    decorated += DecoratedName(name, lineBreak, atSign);
  }
  if (!names.empty()) view.AppendText(decorated);
  AppendRecords(view, names);
  count_ += static_cast<int>(names.size());
  at_ = end;
  if (at_ == page_.size() || search_.Ended()) stage_ = Stage::kDone;
}

void PageSlices::AppendRecords(RunView& view, const std::vector<Text>& names) const {
  if (names.empty() || !view.WantsMemberRecords()) return;
  std::vector<MemberMatch> matches;
  matches.reserve(names.size());
  for (const Text& name : names) matches.push_back(MemberMatch{name});
  view.AppendMembers(ReadMemberRecords({}, matches, PagePart{pageNumber_, count_}));
}

PageNames AppendPageInSlices(RunView& view, Bytes body, const Text& headerBlock,
                             std::size_t sliceBytes, std::int64_t pageNumber) {
  PageNames names;
  {
    PageSlices page(std::move(body), headerBlock, sliceBytes, pageNumber);
    while (page.Step(view)) {
      PumpEvents();
      if (view.ShouldStop()) {
        names = page.Names();
        names.stopped = true;
        break;
      }
    }
    if (!names.stopped) names = page.Names();
  }
  ReturnFreedMemory();
  return names;
}

}  // namespace velkaro
