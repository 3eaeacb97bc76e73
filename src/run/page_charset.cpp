#include "run/page_charset.h"

#include "text/slicing.h"

namespace velkaro {
namespace {

// The charset value after the first "charset" in `text` (quotes and blanks
// skipped, up to a quote, blank, ";" or ">"), lower-cased; empty when none.
Text CharsetIn(std::string_view text) {
  const int at = FindText(text, "charset", 1, true);
  if (at == -1) return {};
  std::size_t i = static_cast<std::size_t>(at - 1) + 7;
  while (i < text.size() && (text[i] == ' ' || text[i] == '=' || text[i] == '"' || text[i] == '\''))
    ++i;
  std::size_t end = i;
  while (end < text.size() &&
         std::string_view(" \"';>\r\n/").find(text[end]) == std::string_view::npos)
    ++end;
  return ToLower(text.substr(i, end - i));
}

bool IsUtf8Name(const Text& charset) {
  return charset == "utf-8" || charset == "utf8";
}

Text ContentTypeLine(std::string_view headerBlock) {
  const int at = FindText(headerBlock, "\nContent-Type:", 1, true);
  return at == -1
             ? Text()
             : TextBetween(headerBlock.substr(static_cast<std::size_t>(at)), "Content-Type:", "\n");
}

}  // namespace

bool DeclaresUtf8(std::string_view headerBlock, std::string_view page) {
  const Text fromHeader = CharsetIn(ContentTypeLine(headerBlock));
  if (!fromHeader.empty()) return IsUtf8Name(fromHeader);
  // Each tag ends at its own ">", and the next one is looked for after it,
  // so every byte of the page is looked at a bounded number of times.
  for (int at = FindText(page, "<meta", 1, true); at != -1;) {
    const std::string_view rest = page.substr(static_cast<std::size_t>(at - 1));
    const int close = FindText(rest, ">");
    if (close == -1) return false;  // no later tag ends either
    const Text charset = CharsetIn(rest.substr(0, static_cast<std::size_t>(close - 1)));
    if (!charset.empty()) return IsUtf8Name(charset);
    at = FindText(page, "<meta", at + close, true);
  }
  return false;
}

}  // namespace velkaro
