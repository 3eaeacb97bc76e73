#include "regex/regex_engine.h"

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

namespace velkaro {
namespace {

// Bounds the work of one search, so a page built to make the engine
// backtrack endlessly fails quickly instead of freezing the window.
constexpr uint32_t kMatchLimit = 10'000'000;
constexpr uint32_t kDepthLimit = 100'000;

PCRE2_SPTR16 Units(std::u16string_view s) {
  return reinterpret_cast<PCRE2_SPTR16>(s.data());
}

struct MatchContextDeleter {
  void operator()(pcre2_match_context_16* c) const { pcre2_match_context_free_16(c); }
};
struct MatchDataDeleter {
  void operator()(pcre2_match_data_16* d) const { pcre2_match_data_free_16(d); }
};

std::unique_ptr<pcre2_match_context_16, MatchContextDeleter> LimitedMatchContext() {
  std::unique_ptr<pcre2_match_context_16, MatchContextDeleter> context(
      pcre2_match_context_create_16(nullptr));
  pcre2_set_match_limit_16(context.get(), kMatchLimit);
  pcre2_set_depth_limit_16(context.get(), kDepthLimit);
  return context;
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

}  // namespace

struct CompiledRegex::Pcre2Code {
  pcre2_code_16* code;
  uint32_t groupCount;
};

CompiledRegex::CompiledRegex(std::u16string_view pattern, RegexOptions options)
    : options_(options) {
  // Invalid UTF-16 in a subject never matches instead of failing the search,
  // and no up-front validity scan of every subject is needed.
  uint32_t flags = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | PCRE2_ALT_BSUX;
  if (options.ignoreCase) flags |= PCRE2_CASELESS;
  flags |= options.multiline ? PCRE2_MULTILINE : PCRE2_DOLLAR_ENDONLY;
  pcre2_compile_context_16* context = pcre2_compile_context_create_16(nullptr);
  pcre2_set_newline_16(context, PCRE2_NEWLINE_LF);
  int error = 0;
  PCRE2_SIZE errorOffset = 0;
  pcre2_code_16* code =
      pcre2_compile_16(Units(pattern), pattern.size(), flags, &error, &errorOffset, context);
  pcre2_compile_context_free_16(context);
  if (code == nullptr) return;
  pcre2_jit_compile_16(code, PCRE2_JIT_COMPLETE);  // without JIT the interpreter runs
  uint32_t groupCount = 0;
  pcre2_pattern_info_16(code, PCRE2_INFO_CAPTURECOUNT, &groupCount);
  code_ = new Pcre2Code{code, groupCount};
}

CompiledRegex::~CompiledRegex() {
  if (code_ == nullptr) return;
  pcre2_code_free_16(code_->code);
  delete code_;
}

std::optional<RegexMatchSet> CompiledRegex::Execute(std::u16string subject) const {
  if (code_ == nullptr) return std::nullopt;
  RegexMatchSet result{std::move(subject), {}};
  const std::u16string_view text = result.subject;
  auto context = LimitedMatchContext();
  std::unique_ptr<pcre2_match_data_16, MatchDataDeleter> data(
      pcre2_match_data_create_from_pattern_16(code_->code, nullptr));
  for (PCRE2_SIZE start = 0; start <= text.size();) {
    int rc =
        pcre2_match_16(code_->code, Units(text), text.size(), start, 0, data.get(), context.get());
    if (rc == PCRE2_ERROR_NOMATCH) break;
    if (rc < 0) return std::nullopt;  // match limit, depth limit, out of memory
    result.matches.push_back(ReadMatch(data.get(), code_->groupCount));
    if (!options_.global) break;
    const RegexMatch::Span& whole = result.matches.back().whole;
    start = whole.offset + whole.length;
    if (whole.length == 0) start = StepOneUnit(text, start);
  }
  return result;
}

std::optional<std::u16string> CompiledRegex::Replace(std::u16string_view subject,
                                                     std::u16string_view replacement) const {
  if (code_ == nullptr) return std::nullopt;
  auto context = LimitedMatchContext();
  uint32_t flags = PCRE2_SUBSTITUTE_OVERFLOW_LENGTH | PCRE2_SUBSTITUTE_UNSET_EMPTY;
  if (options_.global) flags |= PCRE2_SUBSTITUTE_GLOBAL;
  std::u16string out(subject.size() + replacement.size() + 64, u'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    PCRE2_SIZE length = out.size();
    int rc = pcre2_substitute_16(code_->code, Units(subject), subject.size(), 0, flags, nullptr,
                                 context.get(), Units(replacement), replacement.size(),
                                 reinterpret_cast<PCRE2_UCHAR16*>(out.data()), &length);
    if (rc >= 0) {
      out.resize(length);
      return out;
    }
    if (rc != PCRE2_ERROR_NOMEMORY) return std::nullopt;
    out.assign(length, u'\0');  // the length needed, terminating zero included
  }
  return std::nullopt;
}

}  // namespace velkaro
