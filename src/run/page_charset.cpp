#include "run/page_charset.h"

#include <algorithm>
#include <cstring>

#include "text/slicing.h"

namespace velkaro {
namespace {

constexpr std::string_view kTagStart = "<meta";
constexpr char kTagEnd = '>';
constexpr std::string_view kCharset = "charset";
// Around a charset value, and what ends it.
constexpr std::string_view kBeforeValue = " =\"'";
constexpr std::string_view kAfterValue = " \"';>\r\n/";
// The longest value worth reading: "utf-8" and one more byte.
constexpr std::size_t kLongestUtf8Name = 5;

// The charset value after the first "charset" in `text` (quotes and blanks
// skipped, up to a quote, blank, ";" or ">"), lower-cased; empty when none.
Text CharsetIn(std::string_view text) {
  const int at = FindText(text, kCharset, 1, true);
  if (at == -1) return {};
  std::size_t i = static_cast<std::size_t>(at - 1) + kCharset.size();
  while (i < text.size() && kBeforeValue.find(text[i]) != std::string_view::npos) ++i;
  std::size_t end = i;
  while (end < text.size() && kAfterValue.find(text[end]) == std::string_view::npos) ++end;
  return ToLower(text.substr(i, end - i));
}

bool IsUtf8Name(std::string_view charset) {
  return (charset.size() == 5 && CompareText(charset, "utf-8", false) == 0) ||
         (charset.size() == 4 && CompareText(charset, "utf8", false) == 0);
}

Text ContentTypeLine(std::string_view headerBlock) {
  const int at = FindText(headerBlock, "\nContent-Type:", 1, true);
  return at == -1
             ? Text()
             : TextBetween(headerBlock.substr(static_cast<std::size_t>(at)), "Content-Type:", "\n");
}

bool IsHigh(char c) {
  return static_cast<unsigned char>(c) >= 0x80;
}

// Whether `at` is a character boundary, `from` being one at or before it:
// a byte below 0x80 always ends a character, and from there on every byte
// of 0x80 or more opens a pair, so the high bytes just before `at` must
// pair up.
bool IsBoundary(std::string_view t, std::size_t from, std::size_t at) {
  std::size_t high = 0;
  while (at - high > from && IsHigh(t[at - high - 1])) ++high;
  return high % 2 == 0;
}

// The first character boundary at or after `at` (the text's end at the
// latest).
std::size_t BoundaryFrom(std::string_view t, std::size_t from, std::size_t at) {
  return IsBoundary(t, from, at) ? at : std::min(at + 1, t.size());
}

bool StartsAt(std::string_view t, std::size_t at, std::string_view word, std::size_t limit) {
  return at + word.size() <= limit && CompareText(t.substr(at, word.size()), word, false) == 0;
}

// The first boundary in [from, end) where `word` (ASCII, lower case; its
// letters match in any case) starts and ends by `limit`; npos when none.
// `from` is a boundary.
std::size_t FindWord(std::string_view t, std::string_view word, std::size_t from, std::size_t end,
                     std::size_t limit) {
  const char first = word.front();
  const char upper = static_cast<char>(first >= 'a' && first <= 'z' ? first - 'a' + 'A' : first);
  for (std::size_t at = from; at < end; ++at) {
    if (first == upper) {
      const void* found = std::memchr(t.data() + at, first, end - at);
      if (found == nullptr) return std::string_view::npos;
      at = static_cast<std::size_t>(static_cast<const char*>(found) - t.data());
    } else if (t[at] != first && t[at] != upper) {
      continue;
    }
    if (StartsAt(t, at, word, limit) && IsBoundary(t, from, at)) return at;
  }
  return std::string_view::npos;
}

}  // namespace

bool DeclaresUtf8(std::string_view headerBlock, std::string_view page) {
  CharsetScan scan(headerBlock, page);
  for (;;) {
    if (const std::optional<bool> answer = scan.Step(page.size())) return *answer;
  }
}

CharsetScan::CharsetScan(std::string_view headerBlock, std::string_view page) : page_(page) {
  const Text fromHeader = CharsetIn(ContentTypeLine(headerBlock));
  if (!fromHeader.empty()) answer_ = IsUtf8Name(fromHeader);
}

std::optional<bool> CharsetScan::Step(std::size_t bytes) {
  const std::size_t end =
      bytes >= page_.size() - std::min(at_, page_.size()) ? page_.size() : at_ + bytes;
  // Every part moves the scan on: to what it looks for next, or to `end`.
  // A tag's end sends the scan back to the tag's start: the step ends there,
  // so that the next one reads the tag again within its own bytes.
  while (!answer_ && at_ < end) {
    switch (looking_) {
      case Looking::kTag: LookForTag(end); break;
      case Looking::kTagEnd: LookForTagEnd(end); break;
      case Looking::kCharset: LookForCharset(end); break;
      case Looking::kValue: answer_ = ReadValue(end); break;
    }
    if (looking_ == Looking::kCharset && at_ == tagStart_) break;
  }
  // Past the last tag, or in one that never ends: nothing names a charset.
  if (!answer_ && at_ >= page_.size()) answer_ = false;
  return answer_;
}

void CharsetScan::LookForTag(std::size_t end) {
  const std::size_t tag = FindWord(page_, kTagStart, at_, end, page_.size());
  if (tag == std::string_view::npos) {
    at_ = BoundaryFrom(page_, at_, end);
    return;
  }
  tagStart_ = at_ = tag;
  looking_ = Looking::kTagEnd;
}

void CharsetScan::LookForTagEnd(std::size_t end) {
  const std::size_t close = FindWord(page_, std::string_view(&kTagEnd, 1), at_, end, page_.size());
  if (close == std::string_view::npos) {
    at_ = BoundaryFrom(page_, at_, end);
    return;
  }
  tagEnd_ = close;
  at_ = tagStart_;
  looking_ = Looking::kCharset;
}

void CharsetScan::LookForCharset(std::size_t end) {
  const std::size_t found = FindWord(page_, kCharset, at_, std::min(end, tagEnd_), tagEnd_);
  if (found != std::string_view::npos) {
    at_ = found + kCharset.size();
    looking_ = Looking::kValue;
  } else if (end >= tagEnd_) {
    NextTag();  // the tag names no charset
  } else {
    at_ = BoundaryFrom(page_, at_, end);
  }
}

std::optional<bool> CharsetScan::ReadValue(std::size_t end) {
  const std::size_t stop = std::min(end, tagEnd_);
  while (at_ < stop && kBeforeValue.find(page_[at_]) != std::string_view::npos) ++at_;
  if (at_ == stop && stop < tagEnd_) return std::nullopt;  // blanks go on past this step
  std::size_t valueEnd = at_;
  while (valueEnd < tagEnd_ && valueEnd - at_ <= kLongestUtf8Name &&
         kAfterValue.find(page_[valueEnd]) == std::string_view::npos)
    ++valueEnd;
  if (valueEnd > at_) return IsUtf8Name(page_.substr(at_, valueEnd - at_));
  NextTag();  // an empty value: as if the tag named no charset
  return std::nullopt;
}

void CharsetScan::NextTag() {
  at_ = tagEnd_ + 1;
  looking_ = Looking::kTag;
}

}  // namespace velkaro
