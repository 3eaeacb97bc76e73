#include "regex/regex_engine.h"

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <algorithm>

namespace velkaro {
namespace {

// Bounds the work of one search, so a page built to make the engine
// backtrack endlessly fails quickly instead of freezing the window.
constexpr uint32_t kMatchLimit = kRegexMatchLimit;
constexpr uint32_t kDepthLimit = 100'000;

// The vertical tab, the one character the family's "\v" stands for.
constexpr char16_t kVerticalTabEscape[] = u"\\x0B";

PCRE2_SPTR16 Units(std::u16string_view s) {
  return reinterpret_cast<PCRE2_SPTR16>(s.data());
}

struct MatchContextDeleter {
  void operator()(pcre2_match_context_16* c) const { pcre2_match_context_free_16(c); }
};
struct MatchDataDeleter {
  void operator()(pcre2_match_data_16* d) const { pcre2_match_data_free_16(d); }
};
using MatchContext = std::unique_ptr<pcre2_match_context_16, MatchContextDeleter>;
using MatchData = std::unique_ptr<pcre2_match_data_16, MatchDataDeleter>;

MatchContext LimitedMatchContext() {
  MatchContext context(pcre2_match_context_create_16(nullptr));
  pcre2_set_match_limit_16(context.get(), kMatchLimit);
  pcre2_set_depth_limit_16(context.get(), kDepthLimit);
  return context;
}

bool IsResourceLimit(int rc) {
  return rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT ||
         rc == PCRE2_ERROR_HEAPLIMIT;
}

// PCRE2 reads "\v" as any vertical whitespace (line feed included); in the
// family it is the vertical tab alone. Escapes are read in pairs, so "\\v"
// stays a backslash and a "v"; "\cv" (control-V) and \Q...\E quoting are
// left as written.
std::u16string WithVerticalTabEscapes(std::u16string_view pattern) {
  std::u16string out;
  out.reserve(pattern.size());
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != u'\\' || i + 1 == pattern.size()) {
      out += pattern[i];
      continue;
    }
    const char16_t escaped = pattern[i + 1];
    if (escaped == u'v') {
      out += kVerticalTabEscape;
      ++i;
    } else if (escaped == u'Q') {
      const std::size_t end = pattern.find(u"\\E", i + 2);
      const std::size_t stop = end == std::u16string_view::npos ? pattern.size() : end + 2;
      out += pattern.substr(i, stop - i);
      i = stop - 1;
    } else {
      const std::size_t length = escaped == u'c' && i + 2 < pattern.size() ? 3 : 2;
      out += pattern.substr(i, length);
      i += length - 1;
    }
  }
  return out;
}

RegexMatch ReadMatch(pcre2_match_data_16* data, uint32_t groupCount) {
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer_16(data);
  RegexMatch match;
  match.whole = {ovector[0], ovector[1] - ovector[0]};
  match.groups.resize(groupCount);
  for (uint32_t g = 1; g <= groupCount; ++g) {
    if (ovector[2 * g] == PCRE2_UNSET) continue;
    match.groups[g - 1] = RegexMatch::Span{ovector[2 * g], ovector[2 * g + 1] - ovector[2 * g]};
  }
  return match;
}

// One code unit on, and past the second half of a surrogate pair.
PCRE2_SIZE StepOneUnit(std::u16string_view text, PCRE2_SIZE at) {
  ++at;
  if (at < text.size() && (text[at] & 0xFC00) == 0xDC00 && (text[at - 1] & 0xFC00) == 0xD800) ++at;
  return at;
}

// How a run of matches ended: PCRE2_ERROR_NOMATCH when the text was used
// up, else the code that ended it; for PCRE2_ERROR_PARTIAL also where the
// attempt that ran into the text's end began.
struct MatchesEnd {
  int rc = PCRE2_ERROR_NOMATCH;
  PCRE2_SIZE partialStart = 0;
};

// Runs `code` over `text` from `from` as the family matches: left to right,
// the next search from the end of the last match, one code unit on after an
// empty one; only the first match unless `global`. `onMatch` sees each match
// and returns false to stop. `matchOptions` go to every match call
// (PCRE2_PARTIAL_HARD for a text that goes on past its end).
template <typename OnMatch>
MatchesEnd ForEachMatch(pcre2_code_16* code, bool global, std::u16string_view text,
                        OnMatch onMatch, PCRE2_SIZE from = 0, uint32_t matchOptions = 0) {
  auto context = LimitedMatchContext();
  MatchData data(pcre2_match_data_create_from_pattern_16(code, nullptr));
  for (PCRE2_SIZE start = from; start <= text.size();) {
    const int rc = pcre2_match_16(code, Units(text), text.size(), start, matchOptions, data.get(),
                                  context.get());
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer_16(data.get());
    if (rc == PCRE2_ERROR_PARTIAL) return {rc, ovector[0]};
    if (rc < 0) return {rc};
    if (!onMatch(data.get(), context.get())) return {rc};
    if (!global) return {};
    start = ovector[1];
    if (ovector[1] == ovector[0]) start = StepOneUnit(text, start);
  }
  return {};
}

// Appends `replacement` with its group references ("$1") expanded for the
// match in `data`; false when PCRE2 rejects the replacement.
bool AppendExpansion(std::u16string& out, pcre2_code_16* code, std::u16string_view subject,
                     pcre2_match_data_16* data, pcre2_match_context_16* context,
                     std::u16string_view replacement) {
  constexpr uint32_t kExpandOnly = PCRE2_SUBSTITUTE_MATCHED | PCRE2_SUBSTITUTE_REPLACEMENT_ONLY |
                                   PCRE2_SUBSTITUTE_OVERFLOW_LENGTH | PCRE2_SUBSTITUTE_UNSET_EMPTY;
  std::u16string expansion(replacement.size() + 64, u'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    PCRE2_SIZE length = expansion.size();
    const int rc = pcre2_substitute_16(code, Units(subject), subject.size(), 0, kExpandOnly, data,
                                       context, Units(replacement), replacement.size(),
                                       reinterpret_cast<PCRE2_UCHAR16*>(expansion.data()), &length);
    if (rc >= 0) {
      out.append(expansion, 0, length);
      return true;
    }
    if (rc != PCRE2_ERROR_NOMEMORY) return false;
    expansion.assign(length, u'\0');  // the length needed, terminating zero included
  }
  return false;
}

}  // namespace

struct CompiledRegex::Pcre2Code {
  pcre2_code_16* code;
  uint32_t groupCount;
  uint32_t lookBehind;
};

CompiledRegex::CompiledRegex(std::u16string_view pattern, RegexOptions options, Subjects subjects)
    : options_(options) {
  // Invalid UTF-16 in a subject never matches instead of failing the search,
  // and no up-front validity scan of every subject is needed. A reference to
  // a group that took no part matches the empty string, and "^" also
  // matches after a final line feed, as in the family.
  uint32_t flags = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | PCRE2_ALT_BSUX | PCRE2_MATCH_UNSET_BACKREF;
  if (options.ignoreCase) flags |= PCRE2_CASELESS;
  flags |= options.multiline ? PCRE2_MULTILINE | PCRE2_ALT_CIRCUMFLEX : PCRE2_DOLLAR_ENDONLY;
  pcre2_compile_context_16* context = pcre2_compile_context_create_16(nullptr);
  pcre2_set_newline_16(context, PCRE2_NEWLINE_LF);
  const std::u16string written = WithVerticalTabEscapes(pattern);
  int error = 0;
  PCRE2_SIZE errorOffset = 0;
  pcre2_code_16* code =
      pcre2_compile_16(Units(written), written.size(), flags, &error, &errorOffset, context);
  pcre2_compile_context_free_16(context);
  if (code == nullptr) return;
  // Without JIT the interpreter runs; segments need the partial-match code.
  pcre2_jit_compile_16(code, subjects == Subjects::kInSegments
                                 ? PCRE2_JIT_COMPLETE | PCRE2_JIT_PARTIAL_HARD
                                 : PCRE2_JIT_COMPLETE);
  uint32_t groupCount = 0;
  pcre2_pattern_info_16(code, PCRE2_INFO_CAPTURECOUNT, &groupCount);
  uint32_t lookBehind = 0;
  pcre2_pattern_info_16(code, PCRE2_INFO_MAXLOOKBEHIND, &lookBehind);
  code_ = new Pcre2Code{code, groupCount, lookBehind};
}

CompiledRegex::~CompiledRegex() {
  if (code_ == nullptr) return;
  pcre2_code_free_16(code_->code);
  delete code_;
}

std::optional<RegexMatchSet> CompiledRegex::Execute(std::u16string subject) const {
  if (code_ == nullptr) return std::nullopt;
  RegexMatchSet result{std::move(subject), {}};
  const int rc = ForEachMatch(code_->code, options_.global, result.subject,
                              [&](pcre2_match_data_16* data, auto*) {
                                result.matches.push_back(ReadMatch(data, code_->groupCount));
                                return true;
                              })
                     .rc;
  if (rc == PCRE2_ERROR_NOMATCH) return result;
  // The limit ends the search where it was reached; what it found so far stands.
  if (IsResourceLimit(rc) && !result.matches.empty()) return result;
  return std::nullopt;
}

std::optional<std::u16string> CompiledRegex::Replace(std::u16string_view subject,
                                                     std::u16string_view replacement) const {
  if (code_ == nullptr) return std::nullopt;
  // The matches are those Execute finds, stepping alike over empty ones;
  // PCRE2 only expands the replacement for each.
  std::u16string out;
  PCRE2_SIZE copiedUpTo = 0;
  bool expanded = true;
  const int rc = ForEachMatch(code_->code, options_.global, subject,
                              [&](pcre2_match_data_16* data, pcre2_match_context_16* context) {
                                const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer_16(data);
                                out.append(subject.substr(copiedUpTo, ovector[0] - copiedUpTo));
                                copiedUpTo = ovector[1];
                                expanded = AppendExpansion(out, code_->code, subject, data, context,
                                                           replacement);
                                return expanded;
                              })
                     .rc;
  if (!expanded || rc != PCRE2_ERROR_NOMATCH) return std::nullopt;
  out.append(subject.substr(copiedUpTo));
  return out;
}

std::size_t CompiledRegex::LookBehind() const {
  return std::max<std::size_t>(code_ == nullptr ? 0 : code_->lookBehind, 1);
}

SegmentMatches CompiledRegex::SearchSegment(std::u16string_view segment, std::size_t start,
                                            bool moreFollows) const {
  SegmentMatches found;
  if (code_ == nullptr) {
    found.end = SegmentEnd::kFailed;
    return found;
  }
  const MatchesEnd end = ForEachMatch(
      code_->code, options_.global, segment,
      [&](pcre2_match_data_16* data, auto*) {
        found.matches.push_back(ReadMatch(data, code_->groupCount));
        return true;
      },
      start, moreFollows ? PCRE2_PARTIAL_HARD : 0);
  if (end.rc == PCRE2_ERROR_PARTIAL) {
    found.end = SegmentEnd::kCarried;
    found.carryFrom = end.partialStart;
  } else if (end.rc != PCRE2_ERROR_NOMATCH) {
    found.end = IsResourceLimit(end.rc) ? SegmentEnd::kLimited : SegmentEnd::kFailed;
  }
  return found;
}

}  // namespace velkaro
