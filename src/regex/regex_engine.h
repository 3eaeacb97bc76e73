// The regular-expression engine under RegexObject: PCRE2 over UTF-16 code
// units, with JIT.
//
// Syntax of the script-engine family: lazy quantifiers, groups numbered by
// opening parenthesis, \d \w \s \b ASCII-only, "\v" the vertical tab
// alone, "." matches anything but "\n", anchors see only "\n" as a line end
// ("^" in multiline mode also after a final one), and a reference to a group
// that took no part matches the empty string. Global matching finds every
// non-overlapping match left to right and steps one code unit past an empty
// match; Replace steps the same way. A match limit bounds the work of one
// search: the search stops where it is reached.
//
// One known difference from the family, accepted: a group inside a repeated
// group keeps the last text it captured, so "(?:(a)|b)+" on "ab" gives
// group 1 "a" where the family would give it no part.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkaro {

// The most steps one search takes (PCRE2's match limit): a search that
// reaches it ends there.
inline constexpr std::uint32_t kRegexMatchLimit = 10'000'000;

struct RegexOptions {
  bool ignoreCase = true;
  bool multiline = true;
  bool global = true;

  bool operator==(const RegexOptions&) const = default;
};

// One match: offsets in code units; a group that took no part is empty.
struct RegexMatch {
  struct Span {
    std::size_t offset = 0, length = 0;
  };
  Span whole;
  std::vector<std::optional<Span>> groups;
};

// The outcome of one search: the subject searched and its matches.
struct RegexMatchSet {
  std::u16string subject;
  std::vector<RegexMatch> matches;

  [[nodiscard]] std::u16string_view TextOf(const RegexMatch::Span& span) const {
    return std::u16string_view(subject).substr(span.offset, span.length);
  }
};

// How the search of one segment of a longer subject ended.
enum class SegmentEnd {
  kSearched,  // nothing more in the segment
  kCarried,   // a match attempt ran into the segment's end (see SearchSegment)
  kLimited,   // the match limit was reached: the matches before it stand
  kFailed,    // a malformed pattern or another engine error
};

// The matches of one segment (offsets within it), and how its search ended.
struct SegmentMatches {
  std::vector<RegexMatch> matches;
  SegmentEnd end = SegmentEnd::kSearched;
  std::size_t carryFrom = 0;  // kCarried: where the unfinished attempt began
};

class CompiledRegex {
 public:
  // What the object will search: whole subjects, or also subjects that
  // arrive in segments (SearchSegment; this compiles more engine code).
  enum class Subjects { kWhole, kInSegments };

  // Compiles `pattern`; a malformed pattern gives an object that fails
  // every search.
  CompiledRegex(std::u16string_view pattern, RegexOptions options,
                Subjects subjects = Subjects::kWhole);
  ~CompiledRegex();
  CompiledRegex(const CompiledRegex&) = delete;
  CompiledRegex& operator=(const CompiledRegex&) = delete;

  // The matches in `subject`. When the search runs into the match limit
  // the matches found before it are the result; nothing when the limit
  // came before any match, on a malformed pattern or another engine error.
  [[nodiscard]] std::optional<RegexMatchSet> Execute(std::u16string subject) const;
  // `subject` with matches replaced ("$1" group references); every match
  // when global, else the first. Nothing on a malformed pattern or a bad
  // replacement.
  [[nodiscard]] std::optional<std::u16string> Replace(std::u16string_view subject,
                                                      std::u16string_view replacement) const;

  // Searches `segment` from `start` as one piece of a longer subject: the
  // units before `start` are only looked back at. With `moreFollows`, an
  // attempt that runs into the segment's end ends the search (kCarried), and
  // the next segment must begin with at least LookBehind() units before
  // `carryFrom`, then the units from it on. The matches are those a search
  // of the whole subject finds there (PCRE2's hard partial matching).
  // Without `moreFollows` the segment's end is the subject's.
  [[nodiscard]] SegmentMatches SearchSegment(std::u16string_view segment, std::size_t start,
                                             bool moreFollows) const;
  // The units a search looks back at before where it starts: at least one.
  [[nodiscard]] std::size_t LookBehind() const;

 private:
  RegexOptions options_;
  struct Pcre2Code;
  Pcre2Code* code_ = nullptr;
};

}  // namespace velkaro
