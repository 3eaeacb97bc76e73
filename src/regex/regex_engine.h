// The regular-expression engine under RegexObject: PCRE2 over UTF-16 code
// units, with JIT.
//
// Syntax of the script-engine family: lazy quantifiers, groups numbered by
// opening parenthesis, \d \w \s \b ASCII-only, "." matches anything but
// "\n", anchors see only "\n" as a line end. Global matching finds every
// non-overlapping match left to right and steps one code unit past an empty
// match. A match limit bounds the work of one search.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkaro {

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

  std::u16string_view TextOf(const RegexMatch::Span& span) const {
    return std::u16string_view(subject).substr(span.offset, span.length);
  }
};

class CompiledRegex {
 public:
  // Compiles `pattern`; a malformed pattern gives an object that fails
  // every search (IsValid() false).
  CompiledRegex(std::u16string_view pattern, RegexOptions options);
  ~CompiledRegex();
  CompiledRegex(const CompiledRegex&) = delete;
  CompiledRegex& operator=(const CompiledRegex&) = delete;

  bool IsValid() const { return code_ != nullptr; }
  const RegexOptions& Options() const { return options_; }
  // The matches in `subject`; nothing when the pattern is malformed or the
  // search runs into the match limit or another engine error.
  std::optional<RegexMatchSet> Execute(std::u16string subject) const;
  // `subject` with matches replaced ("$1" group references); every match
  // when global, else the first. Nothing on a malformed pattern or a bad
  // replacement.
  std::optional<std::u16string> Replace(std::u16string_view subject,
                                        std::u16string_view replacement) const;

 private:
  RegexOptions options_;
  struct Pcre2Code;
  Pcre2Code* code_ = nullptr;
};

}  // namespace velkaro
