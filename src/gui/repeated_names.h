// Repeated names in the output box's text. The run writes each name followed
// by two spaces, with a line break before them when asked; a person may type
// text of their own in between. An entry is what stands between two such
// separators: a run of blanks and line breaks that holds a line break or at
// least two spaces (a single space belongs to the entry, as in "a b").
#pragma once

#include <QString>

namespace velkaro {

// `text` without every entry that stood earlier in it, each removed together
// with the separator that follows it; the first of each stays where it was.
// A leading "@" does not count when entries are compared, so "@甲" repeats
// "甲". Separators are kept as they were.
[[nodiscard]] QString WithoutRepeatedNames(const QString& text);

}  // namespace velkaro
