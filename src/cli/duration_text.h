// Durations as people type them on the command line: a whole number and a
// unit, "90s", "30m", "12h", "7d", "1w". Used by options that say how old
// or how far apart crawls are (--older-than, --every).
#pragma once

#include <QString>
#include <chrono>
#include <optional>

namespace velkaro {

// The duration `text` names: digits (at most nine) followed by one of
// s, m, h, d or w, nothing else, no spaces; nothing for anything else.
// Zero ("0h") is a duration: the caller says whether it is allowed.
[[nodiscard]] std::optional<std::chrono::milliseconds> ParseDuration(const QString& text);

// "--every takes a duration such as 12h, 7d or 1w, not 'soon'."
[[nodiscard]] QString DurationError(const QString& option, const QString& text);

}  // namespace velkaro
