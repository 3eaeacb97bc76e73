#include "run/forum_signals.h"

#include <array>
#include <cctype>
#include <limits>

#include "text/code_pages.h"
#include "text/text.h"

namespace velkaro {
namespace {

// A page's <title> stands in its head, near its start: only this much is
// looked at, so a page of hundreds of megabytes costs no scan of its own.
constexpr std::size_t kHeadBytes = 64 << 10;

constexpr std::array<std::string_view, 4> kVerificationWords = {"wappass", "captcha", "antispider",
                                                                "verify"};

// The part of a URL before its query or fragment.
std::string_view WithoutQuery(std::string_view url) {
  return url.substr(0, url.find_first_of("?#"));
}

// Where ASCII `word` first stands in `text` at or after `from`, letters in
// any case; npos when nowhere. Byte by byte: the text may be GBK or UTF-8.
std::size_t FindAscii(std::string_view text, std::string_view word, std::size_t from = 0) {
  for (std::size_t at = text.find('<', from); at != std::string_view::npos;
       at = text.find('<', at + 1)) {
    if (CompareText(text.substr(at, word.size()), word, false) == 0) return at;
  }
  return std::string_view::npos;
}

// The text of the page's first <title> element, letters of the tag in any case.
std::string_view TitleOf(std::string_view page) {
  const std::size_t open = FindAscii(page, "<title");
  if (open == std::string_view::npos) return {};
  const std::size_t start = page.find('>', open);
  if (start == std::string_view::npos) return {};
  const std::size_t close = FindAscii(page, "</title", start);
  if (close == std::string_view::npos) return {};
  return page.substr(start + 1, close - (start + 1));
}

// The whole number that follows `key` past blanks, ':' and '"'; nullopt
// when none does or it does not fit.
std::optional<std::int64_t> NumberAfter(std::string_view text, std::string_view key) {
  const int at = FindText(text, key);
  if (at < 0) return std::nullopt;
  std::size_t i = static_cast<std::size_t>(at - 1) + key.size();
  while (i < text.size() && (text[i] == ' ' || text[i] == ':' || text[i] == '"')) ++i;
  std::int64_t value = 0;
  const std::size_t first = i;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) != 0; ++i) {
    if (value > (std::numeric_limits<std::int64_t>::max() - 9) / 10) return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  if (i == first) return std::nullopt;
  return value;
}

std::int64_t PagesFor(std::int64_t members) {
  return members / kMembersPerPage + (members % kMembersPerPage != 0 ? 1 : 0);
}

}  // namespace

bool IsVerificationAddress(std::string_view url) {
  const std::string_view beforeQuery = WithoutQuery(url);
  for (std::string_view word : kVerificationWords)
    if (FindText(beforeQuery, word, 1, true) > 0) return true;
  return false;
}

bool IsVerificationPage(std::string_view requestedUrl, std::string_view finalUrl,
                        std::string_view page) {
  static constexpr std::string_view kTitleUtf8 = "安全验证";
  static const Text kTitleGbk = Utf8ToGbk(kTitleUtf8);
  const bool redirected = !finalUrl.empty() && finalUrl != requestedUrl;
  if (redirected && IsVerificationAddress(finalUrl)) return true;
  const std::string_view title = TitleOf(page.substr(0, kHeadBytes));
  return FindText(title, kTitleGbk) > 0 || title.find(kTitleUtf8) != std::string_view::npos;
}

std::optional<std::int64_t> ForumPageCount(std::string_view firstPage) {
  static const Text kMemberCountText = Utf8ToGbk("本吧共有会员");
  if (const auto pages = NumberAfter(firstPage, "\"total_page\"")) return pages;
  if (const auto members = NumberAfter(firstPage, "\"total_num\"")) return PagesFor(*members);
  if (const auto members = NumberAfter(firstPage, kMemberCountText)) return PagesFor(*members);
  return std::nullopt;
}

}  // namespace velkaro
