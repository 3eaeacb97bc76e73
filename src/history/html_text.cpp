/*
 * Escapes text byte by byte; the bytes of multi-byte UTF-8 characters never equal these five ASCII
 * ones, so they pass through whole.
 */
#include "history/html_text.h"

namespace velkaro {

std::string EscapeHtml(std::string_view text) {
  std::string escaped;
  AppendEscaped(escaped, text);
  return escaped;
}

// `text` must not point into `page`, whose buffer may move as it grows.
void AppendEscaped(std::string& page, std::string_view text) {
  page.reserve(page.size() + text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        page += "&amp;";
        break;
      case '<':
        page += "&lt;";
        break;
      case '>':
        page += "&gt;";
        break;
      case '"':
        page += "&quot;";
        break;
      case '\'':
        page += "&#39;";
        break;
      default:
        page += c;
    }
  }
}

}  // namespace velkaro
