// RegexObject: one regular-expression search at a time over a GBK Text, and
// questions about its matches with 1-based match and group numbers.
//
// Matching runs over the text's UTF-16 code units (see regex_engine.h);
// match and group texts come back as GBK. A failed search (malformed
// pattern, match limit before any match) gives false and no matches; a
// search that reaches the limit later keeps the matches found before it. Copies share the
// compiled pattern and the match results until one of them searches again.
#pragma once

#include <memory>
#include <optional>

#include "regex/regex_engine.h"
#include "text/text.h"

namespace velkaro {

class RegexObject {
 public:
  RegexObject() = default;

  // Ends the object's use: pattern, matches and text are dropped.
  void Release();
  // A new object answering the same as this one.
  [[nodiscard]] RegexObject Copy() const { return *this; }

  // Searches `text` for `pattern`; letters match in either case unless
  // `caseSensitive`, multiline and global unless told otherwise. True when
  // the search ran, also without any match; false on a malformed pattern or
  // when the search hit the engine's limits before finding any match.
  bool Search(std::string_view pattern, std::string_view text,
              std::optional<bool> caseSensitive = std::nullopt,
              std::optional<bool> multiline = std::nullopt,
              std::optional<bool> global = std::nullopt);

  // The last search's pattern as written; empty before any search.
  [[nodiscard]] Text GetPattern() const;
  // The last searched text with the last pattern's matches replaced ("$1"
  // refers to group 1); empty before any search or when it fails.
  [[nodiscard]] Text Replace(std::string_view replacement) const;
  // Number of matches; 0 without a successful search.
  [[nodiscard]] int MatchCount() const;
  // Text of match `matchIndex` (1-based); empty when out of range. When
  // `position` is given it receives the match's byte offset (see below).
  [[nodiscard]] Text MatchText(int matchIndex, int* position = nullptr) const;
  // Text of group `groupIndex` of match `matchIndex`, both 1-based; empty
  // when out of range or when the group took no part.
  [[nodiscard]] Text SubMatchText(int matchIndex, int groupIndex, int* position = nullptr) const;
  // Number of capturing groups, read on the first match; 0 without matches.
  [[nodiscard]] int SubMatchCount() const;

  // Positions are found by scanning the searched GBK text for the returned
  // text by characters from one byte before the match's UTF-16 offset: the
  // 0-based byte offset of the first occurrence, 0 for an empty text with
  // bytes left to scan, -2 when none is found.

 private:
  struct Pattern {
    Text text;
    RegexOptions options;
    std::shared_ptr<const CompiledRegex> compiled;
  };

  const RegexMatch* MatchAt(int matchIndex) const;
  int PositionOf(const Text& found, const RegexMatch* match) const;

  std::shared_ptr<const Pattern> pattern_;
  std::shared_ptr<const RegexMatchSet> matches_;
  Text searchedText_;
};

}  // namespace velkaro
