// How many columns of a terminal a text takes: a wide character (Chinese,
// Japanese, Korean, full-width forms) takes two, a combining mark or a
// zero-width character none, every other one. For tables that line up
// under names in any script.
#pragma once

#include <QString>

namespace velkaro {

[[nodiscard]] int TerminalColumns(const QString& text);

// `text` followed by spaces up to `columns` columns; as it is when wider.
[[nodiscard]] QString PaddedToColumns(const QString& text, int columns);
// Spaces up to `columns` columns, then `text`; as it is when wider.
[[nodiscard]] QString RightAlignedToColumns(const QString& text, int columns);

}  // namespace velkaro
