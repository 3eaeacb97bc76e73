#include "run/page_slices.h"

#include <algorithm>
#include <cstring>

#include "platform/allocator.h"
#include "platform/event_pump.h"
#include "run/member_records.h"
#include "run/name_decoration.h"
#include "text/code_pages.h"

namespace velkaro {
namespace {

constexpr char kLineFeed = '\n';
constexpr std::string_view kRowStart = "<tr";

bool IsLow(char c) {
  return static_cast<unsigned char>(c) < 0x80;
}

// Where a slice that starts at `from` ends: after the last line feed within
// `bytes` of it; inside a longer line after the last byte below 0x80 within
// them, or, when there is none, after the first one beyond; at the page's
// end when that comes first. After a byte below 0x80 every code page we read
// has ended a character, and a conversion run too.
std::size_t LineEnd(std::string_view page, std::size_t from, std::size_t bytes) {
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

// Whether a row's start tag ("<tr", any case, then a blank, "/" or ">")
// stands at `at`, after a byte below 0x80.
bool RowStartsAt(std::string_view page, std::size_t at) {
  if (at == 0 || !IsLow(page[at - 1]) || at + kRowStart.size() >= page.size()) return false;
  if (CompareText(page.substr(at, kRowStart.size()), kRowStart, false) != 0) return false;
  const char next = page[at + kRowStart.size()];
  return next == ' ' || next == '\t' || next == '\n' || next == '\r' || next == '\f' ||
         next == '/' || next == '>';
}

// Where a slice that starts at `from` ends (LineEnd), moved back to just
// before the last row start in the second half of the slice, so that a row
// never spans two slices; the page's end stays where it is.
std::size_t SliceEnd(std::string_view page, std::size_t from, std::size_t bytes) {
  const std::size_t end = LineEnd(page, from, bytes);
  if (end == page.size()) return end;
  const std::size_t half = from + (end - from) / 2;
  for (std::size_t at = end; at > half + 1;) {
    const void* open = memrchr(page.data() + half + 1, '<', at - (half + 1));
    if (open == nullptr) break;
    at = static_cast<std::size_t>(static_cast<const char*>(open) - page.data());
    if (RowStartsAt(page, at)) return at;
  }
  return end;
}

// The UTF-8 bytes `units` take.
std::size_t Utf8Bytes(std::u16string_view units) {
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t unit = units[i];
    if (unit < 0x80) {
      bytes += 1;
    } else if (unit < 0x800) {
      bytes += 2;
    } else if ((unit & 0xFC00) == 0xD800 && i + 1 < units.size() &&
               (units[i + 1] & 0xFC00) == 0xDC00) {
      bytes += 4;
      ++i;
    } else {
      bytes += 3;
    }
  }
  return bytes;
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
    case Stage::kPageEnd:
      FindPageEnd();
      break;
    case Stage::kCharset:
      ReadCharset();
      break;
    case Stage::kSlices:
      TakeSlice(view);
      break;
    case Stage::kDone:
      break;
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
  const std::string_view text = utf8_ ? std::string_view(converted) : bytes;
  const bool records = view.WantsMemberRecords();
  const SliceMembers found = search_.Next(text, edges, records);
  Text decorated;
  for (const FoundMember& member : found.members) {
    hash_.Add(member.name);
    const bool lineBreak = view.IsOptionOn(NameOption::kLineBreak);
    const bool atSign = view.IsOptionOn(NameOption::kAtSign);
    decorated += DecoratedName(member.name, lineBreak, atSign);
  }
  if (!found.members.empty()) view.AppendText(decorated);
  if (records) AppendRecords(view, text, found.members);
  count_ += static_cast<int>(found.members.size());
  if (found.carriedFrom) carriedFrom_ = PageByte(text, *found.carriedFrom);
  if (search_.Ended())
    unreadFrom_ = found.unreadFrom ? PageByte(text, *found.unreadFrom) : carriedFrom_;
  at_ = end;
  if (at_ == page_.size() || search_.Ended()) stage_ = Stage::kDone;
}

void PageSlices::AppendRecords(RunView& view, std::string_view text,
                               const std::vector<FoundMember>& members) const {
  if (members.empty()) return;
  std::vector<MemberMatch> matches;
  matches.reserve(members.size());
  std::size_t from = 0;
  for (const FoundMember& member : members) {
    if (member.beganEarlier) {
      matches.push_back(MemberMatch{member.name});
      continue;
    }
    matches.push_back(PlaceMatch(text, member.name, member.whole, from));
    if (matches.back().placed) from = matches.back().end;
  }
  view.AppendMembers(ReadMemberRecords(text, matches, PagePart{pageNumber_, count_}));
}

std::int64_t PageSlices::PageByte(std::string_view text, std::size_t offset) const {
  const std::size_t within = utf8_ ? Utf8Bytes(GbkToUtf16(text.substr(0, offset))) : offset;
  return static_cast<std::int64_t>(at_ + within);
}

PageNames AppendPageInSlices(RunView& view, Bytes body, const Text& headerBlock,
                             std::size_t sliceBytes, std::int64_t pageNumber) {
  // A page of one slice holds the thread for a few milliseconds at most:
  // letting events in between its steps, or trimming the heap after it,
  // would cost more than the page itself.
  const bool oneSlice = body.size() <= sliceBytes;
  PageNames names;
  {
    PageSlices page(std::move(body), headerBlock, sliceBytes, pageNumber);
    while (page.Step(view)) {
      if (oneSlice) continue;
      PumpEvents();
      if (view.ShouldStop()) {
        names = page.Names();
        names.stopped = true;
        break;
      }
    }
    if (!names.stopped) names = page.Names();
  }
  if (!oneSlice) ReturnFreedMemory();
  return names;
}

}  // namespace velkaro
