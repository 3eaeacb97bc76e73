/*
 * Searches a GBK text by way of UTF-16 and answers later questions from the stored results. Search
 * fills the pattern, matches and text that the other methods read; before it they give empty texts
 * or zero counts. Pattern and matches are shared as const data, which a new search replaces and
 * does not alter, so copies keep their own answers.
 */
#include "regex/regex_object.h"

#include "text/code_pages.h"

namespace velkaro {

void RegexObject::Release() {
  pattern_.reset();
  matches_.reset();
  searchedText_.clear();
}

bool RegexObject::Search(std::string_view pattern, std::string_view text,
                         std::optional<bool> caseSensitive, std::optional<bool> multiline,
                         std::optional<bool> global) {
  const RegexOptions options{!caseSensitive.value_or(false), multiline.value_or(true),
                             global.value_or(true)};
  // A search with the same pattern and options reuses the compiled code:
  // compiling anew for every page would cost more than the search itself.
  std::shared_ptr<const CompiledRegex> compiled;
  if (pattern_ && pattern_->text == pattern && pattern_->options == options) {
    compiled = pattern_->compiled;
  } else {
    // A malformed pattern is kept too: its object fails each search, and repeating it does not
    // compile again.
    compiled = std::make_shared<const CompiledRegex>(GbkToUtf16(pattern), options);
  }
  // Stored before the search runs, so after a failed one GetPattern and Replace use this pattern.
  pattern_ = std::make_shared<const Pattern>(Pattern{Text(pattern), options, compiled});
  searchedText_ = Text(text);
  std::optional<RegexMatchSet> found = compiled->Execute(GbkToUtf16(searchedText_));
  // A search without matches still stores a set, an empty one, and gives true; a failure drops the
  // previous search's matches.
  matches_ = found ? std::make_shared<const RegexMatchSet>(std::move(*found)) : nullptr;
  return matches_ != nullptr;
}

Text RegexObject::GetPattern() const {
  return pattern_ ? pattern_->text : Text();
}

Text RegexObject::Replace(std::string_view replacement) const {
  if (!pattern_) return {};
  // Stricter than Search: reaching the match limit midway gives an empty text, even where Search
  // kept the matches before it.
  std::optional<std::u16string> replaced =
      pattern_->compiled->Replace(GbkToUtf16(searchedText_), GbkToUtf16(replacement));
  return replaced ? Utf16ToGbk(*replaced) : Text();
}

int RegexObject::MatchCount() const {
  return matches_ ? static_cast<int>(matches_->matches.size()) : 0;
}

// The pointer leads into matches_, so use it before the next Search or Release.
const RegexMatch* RegexObject::MatchAt(int matchIndex) const {
  if (!matches_ || matchIndex < 1 || matchIndex > MatchCount()) return nullptr;
  return &matches_->matches[static_cast<std::size_t>(matchIndex - 1)];
}

Text RegexObject::MatchText(int matchIndex, int* position) const {
  const RegexMatch* match = MatchAt(matchIndex);
  Text found = match ? Utf16ToGbk(matches_->TextOf(match->whole)) : Text();
  if (position != nullptr) *position = PositionOf(found, match);
  return found;
}

Text RegexObject::SubMatchText(int matchIndex, int groupIndex, int* position) const {
  const RegexMatch* match = MatchAt(matchIndex);
  Text found;
  if (match && groupIndex >= 1 && static_cast<std::size_t>(groupIndex) <= match->groups.size()) {
    const auto& group = match->groups[static_cast<std::size_t>(groupIndex - 1)];
    if (group) found = Utf16ToGbk(matches_->TextOf(*group));
  }
  if (position != nullptr) *position = PositionOf(found, match);
  return found;
}

int RegexObject::SubMatchCount() const {
  // Each match has a slot for every group, used or not, so the first match stands for all.
  const RegexMatch* first = MatchAt(1);
  return first ? static_cast<int>(first->groups.size()) : 0;
}

int RegexObject::PositionOf(const Text& found, const RegexMatch* match) const {
  // The UTF-16 offset, taken as a 1-based byte position, is never past the
  // match's byte offset; the scan walks GBK characters from there.
  const int firstIndex = match ? static_cast<int>(match->whole.offset) : 0;
  const bool ignoreCase = !pattern_ || pattern_->options.ignoreCase;
  return FindText(searchedText_, found, firstIndex, ignoreCase) - 1;
}

}  // namespace velkaro
