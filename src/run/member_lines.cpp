#include "run/member_lines.h"

#include "run/member_pattern.h"
#include "text/text.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velkaro {
namespace {

constexpr std::string_view kStart = kMemberPatternStart;
// The two bytes that end kStart: the letters before them are compared once
// these are found, and neither has a case.
constexpr char kEqualsSign = '=';
constexpr char kQuote = '"';
static_assert(kStart.size() >= 2 && kStart[kStart.size() - 2] == kEqualsSign &&
              kStart.back() == kQuote);

// Whether kStart, letters in any case, ends at `page[end - 1]`.
bool StartEndsAt(std::string_view page, std::size_t end) {
  return end >= kStart.size() &&
         CompareText(page.substr(end - kStart.size(), kStart.size()), kStart, false) == 0;
}

// Where kStart occurs first and last (the offset of its quote); npos for
// both when it does not occur.
struct Occurrences {
  std::size_t first = std::string_view::npos;
  std::size_t last = std::string_view::npos;

  void Note(std::string_view page, std::size_t quote) {
    if (!StartEndsAt(page, quote + 1)) return;
    if (first == std::string_view::npos) first = quote;
    last = quote;
  }
};

// Looks at every '=' followed by '"': the pair is far rarer in a page than
// either byte, and sixteen positions are tested at a time where SSE2 is
// there.
Occurrences FindStarts(std::string_view page) {
  Occurrences found;
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i equals = _mm_set1_epi8(kEqualsSign);
  const __m128i quote = _mm_set1_epi8(kQuote);
  for (; i + 17 <= page.size(); i += 16) {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(page.data() + i));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(page.data() + i + 1));
    unsigned pairs = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_and_si128(_mm_cmpeq_epi8(here, equals), _mm_cmpeq_epi8(next, quote))));
    for (; pairs != 0; pairs &= pairs - 1)
      found.Note(page, i + static_cast<std::size_t>(__builtin_ctz(pairs)) + 1);
  }
#endif
  for (; i + 1 < page.size(); ++i) {
    if (page[i] == kEqualsSign && page[i + 1] == kQuote) found.Note(page, i + 1);
  }
  return found;
}

}  // namespace

std::string_view MemberLines(std::string_view page) {
  const Occurrences found = FindStarts(page);
  if (found.first == std::string_view::npos) return {};
  const std::size_t lineBefore = page.rfind('\n', found.first);
  const std::size_t begin = lineBefore == std::string_view::npos ? 0 : lineBefore + 1;
  const std::size_t lineFeed = page.find('\n', found.last);
  const std::size_t end = lineFeed == std::string_view::npos ? page.size() : lineFeed + 1;
  return page.substr(begin, end - begin);
}

}  // namespace velkaro
