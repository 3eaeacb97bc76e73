// Text into HTML: every piece of outside text (a member's name, a forum's
// name) goes into the page through these, so that it shows as text and
// never as markup, wherever it stands (element content or a quoted
// attribute value).
#pragma once

#include <string>
#include <string_view>

namespace velkaro {

// `text` (UTF-8) with & < > " ' written as character references.
[[nodiscard]] std::string EscapeHtml(std::string_view text);

// Appends EscapeHtml(`text`) to `page`.
void AppendEscaped(std::string& page, std::string_view text);

}  // namespace velkaro
