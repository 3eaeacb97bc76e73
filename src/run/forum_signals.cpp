#include "run/forum_signals.h"

#include <array>
#include <cctype>
#include <limits>

#include "html/html_tags.h"
#include "run/member_lines.h"
#include "text/code_pages.h"
#include "text/text.h"

namespace velkaro {
namespace {

// A page's head stands near its start: only this much is looked at, so a
// page of hundreds of megabytes costs no scan of its own.
constexpr std::size_t kHeadBytes = 64 << 10;

constexpr std::array<std::string_view, 4> kVerificationWords = {"wappass", "captcha", "antispider",
                                                                "verify"};
constexpr std::string_view kVerificationTitleUtf8 = "百度安全验证";
constexpr std::string_view kPagerClass = "p_rank_pager";
constexpr std::string_view kPagerData = "data-field";
constexpr std::string_view kQuoteReference = "&quot;";
constexpr std::string_view kRefreshUrl = "url=";
constexpr std::string_view kLocation = "location";
// How a script sends the browser on: location = "...", location.href =
// "...", location.replace("...") or location.assign("...").
constexpr std::array<std::string_view, 4> kLocationMembers = {"", ".href", ".replace", ".assign"};

// The part of a URL before its query or fragment.
std::string_view WithoutQuery(std::string_view url) {
  return url.substr(0, url.find_first_of("?#"));
}

// Where the first "</name" (any case) stands at or after `from`; the text's
// end when nowhere.
std::size_t ClosingTag(std::string_view text, std::string_view name, std::size_t from) {
  for (std::size_t at = text.find("</", from); at != std::string_view::npos;
       at = text.find("</", at + 2)) {
    const std::optional<HtmlTagName> tag = TagNameAt(text, at);
    if (tag && tag->Is(name)) return at;
  }
  return text.size();
}

// A meta refresh's address: what follows "url=" in its content.
std::string_view RefreshAddress(const HtmlTag& meta) {
  const std::optional<std::string_view> equiv = meta.Attribute("http-equiv");
  if (!equiv || CompareText(WithoutHtmlBlanks(*equiv), "refresh", false) != 0) return {};
  const std::string_view content = meta.Attribute("content").value_or("");
  for (std::size_t at = 0; at + kRefreshUrl.size() <= content.size(); ++at) {
    if (CompareText(content.substr(at, kRefreshUrl.size()), kRefreshUrl, false) == 0) {
      std::string_view url = WithoutHtmlBlanks(content.substr(at + kRefreshUrl.size()));
      if (!url.empty() && (url.front() == '\'' || url.front() == '"')) url.remove_prefix(1);
      return url.substr(0, url.find_first_of("'\""));
    }
  }
  return {};
}

// The quoted string that follows `at` past blanks, after the separator
// `separator`; empty when none does.
std::string_view QuotedAfter(std::string_view script, std::size_t at, char separator) {
  while (at < script.size() && IsHtmlBlank(script[at])) ++at;
  if (at >= script.size() || script[at] != separator) return {};
  ++at;
  while (at < script.size() && IsHtmlBlank(script[at])) ++at;
  if (at >= script.size() || (script[at] != '"' && script[at] != '\'')) return {};
  const char quote = script[at];
  const std::size_t end = script.find(quote, at + 1);
  if (end == std::string_view::npos) return {};
  return script.substr(at + 1, end - at - 1);
}

// Whether a script sends the browser on to a verification address.
bool ScriptSendsToVerification(std::string_view script) {
  for (std::size_t at = script.find(kLocation); at != std::string_view::npos;
       at = script.find(kLocation, at + 1)) {
    const std::size_t after = at + kLocation.size();
    for (std::string_view member : kLocationMembers) {
      if (script.substr(after, member.size()) != member) continue;
      const char separator = member == ".replace" || member == ".assign" ? '(' : '=';
      const std::string_view url = QuotedAfter(script, after + member.size(), separator);
      if (!url.empty() && IsVerificationAddress(url)) return true;
    }
  }
  return false;
}

// What a page's head says.
struct HeadSignals {
  std::string_view title;            // the document title, as written
  bool sendsToVerification = false;  // a meta refresh or script to a verification address
};

// Reads the page's head: its tags up to <body> or </head>, a script's text
// and the first <title> outside an <svg>.
HeadSignals ReadHead(std::string_view page) {
  const std::string_view head = page.substr(0, kHeadBytes);
  HeadSignals found;
  bool titleSeen = false;
  int svgDepth = 0;
  for (std::optional<HtmlTag> tag = NextTag(head, 0); tag; tag = NextTag(head, tag->end)) {
    if (tag->Is("body") || (tag->closing && tag->Is("head"))) break;
    if (tag->Is("svg")) {
      svgDepth += tag->closing ? -1 : 1;
      if (svgDepth < 0) svgDepth = 0;
      continue;
    }
    if (tag->closing) continue;
    if (tag->Is("title") && svgDepth == 0 && !titleSeen) {
      const std::size_t close = ClosingTag(head, "title", tag->end);
      if (close == head.size()) continue;  // never closed: no title
      found.title = head.substr(tag->end, close - tag->end);
      titleSeen = true;
    } else if (tag->Is("meta")) {
      const std::string_view url = RefreshAddress(*tag);
      if (!url.empty() && IsVerificationAddress(url)) found.sendsToVerification = true;
    } else if (tag->Is("script")) {
      const std::size_t close = ClosingTag(head, "script", tag->end);
      if (ScriptSendsToVerification(head.substr(tag->end, close - tag->end)))
        found.sendsToVerification = true;
      if (close == head.size()) break;
      tag->end = close;  // on after the script's text
    }
  }
  return found;
}

bool IsVerificationTitle(std::string_view title) {
  static const Text kTitleGbk = Utf8ToGbk(kVerificationTitleUtf8);
  const std::string_view trimmed = WithoutHtmlBlanks(title);
  return trimmed == kTitleGbk || trimmed == kVerificationTitleUtf8;
}

// The whole number that follows `key` past blanks, ':' and '"'; nullopt
// when none does or it does not fit.
std::optional<std::int64_t> NumberAfter(std::string_view text, std::string_view key) {
  const std::size_t at = text.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  std::size_t i = at + key.size();
  while (i < text.size() && (IsHtmlBlank(text[i]) || text[i] == ':' || text[i] == '"')) ++i;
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

// `data` with every quote reference read as the quote it stands for.
Text WithQuotesRead(std::string_view data) {
  Text read;
  read.reserve(data.size());
  for (std::size_t from = 0;;) {
    const std::size_t q = data.find(kQuoteReference, from);
    read.append(data.substr(from, q == std::string_view::npos ? q : q - from));
    if (q == std::string_view::npos) return read;
    read += '"';
    from = q + kQuoteReference.size();
  }
}

// The pager's data (its data-field JSON, quote references read as quotes);
// empty when the page has no pager.
Text PagerData(std::string_view page) {
  for (std::size_t at = page.find(kPagerClass); at != std::string_view::npos;
       at = page.find(kPagerClass, at + 1)) {
    const std::size_t open = page.rfind('<', at);
    if (open == std::string_view::npos) break;
    const std::optional<HtmlTag> tag = TagAt(page, open);
    if (!tag || tag->closing || tag->end <= at || !tag->HasClass(kPagerClass)) continue;
    const std::optional<std::string_view> data = tag->Attribute(kPagerData);
    if (!data) continue;
    return WithQuotesRead(*data);
  }
  return {};
}

// The members the text 本吧共有会员M人 gives, in GBK or UTF-8, read outside
// the lines that list members (where a name could say anything).
std::optional<std::int64_t> MemberCountText(std::string_view page) {
  static const Text kTextGbk = Utf8ToGbk("本吧共有会员");
  static constexpr std::string_view kTextUtf8 = "本吧共有会员";
  const std::string_view members = MemberLines(page);
  const std::size_t membersAt =
      members.empty() ? page.size() : static_cast<std::size_t>(members.data() - page.data());
  for (std::string_view part :
       {page.substr(0, membersAt), page.substr(membersAt + members.size())}) {
    for (std::string_view text : {std::string_view(kTextGbk), kTextUtf8}) {
      if (const auto count = NumberAfter(part, text)) return count;
    }
  }
  return std::nullopt;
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
  const bool redirected = !finalUrl.empty() && finalUrl != requestedUrl;
  if (redirected && IsVerificationAddress(finalUrl)) return true;
  const HeadSignals head = ReadHead(page);
  return head.sendsToVerification || IsVerificationTitle(head.title);
}

std::optional<std::int64_t> ForumPageCount(std::string_view firstPage) {
  const Text pager = PagerData(firstPage);
  if (const auto pages = NumberAfter(pager, "\"total_page\"")) return pages;
  if (const auto members = NumberAfter(pager, "\"total_num\"")) return PagesFor(*members);
  if (const auto members = MemberCountText(firstPage)) return PagesFor(*members);
  return std::nullopt;
}

}  // namespace velkaro
