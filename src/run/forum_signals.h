// What the forum's pages say beyond their members: whether an answer is a
// verification page the forum puts up for a crawler instead of the page
// asked for, and the forum's own totals on its first member page.
//
// A verification page is an answer that ended (after redirects) at a
// verification address (its host or path names wappass, captcha,
// antispider or verify), or a page, of any status, whose document title is
// the verification title itself (百度安全验证, blanks around it aside), or
// whose head sends the browser on to a verification address (a meta
// refresh, or a script setting location, location.href or calling
// location.replace / location.assign). The head is the page before its
// <body> or </head>, within its first 64 KiB; a <title> inside an <svg> is
// no document title. A forum's own page titled "安全验证吧会员" is no
// verification page. Pages are read as they arrived, in GBK or UTF-8.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace velkaro {

// Members one member-ranking page lists.
inline constexpr std::int64_t kMembersPerPage = 20;

// Whether the answer to a request for `requestedUrl` that ended at
// `finalUrl` (after redirects) with `page` is a verification page.
[[nodiscard]] bool IsVerificationPage(std::string_view requestedUrl, std::string_view finalUrl,
                                      std::string_view page);

// Whether `url`'s host or path (not its query) names a verification service.
[[nodiscard]] bool IsVerificationAddress(std::string_view url);

// The forum's page count as its first member page gives it, read from the
// pager (the element of class p_rank_pager): "total_page" of its data-field,
// else its "total_num" members; else the text 本吧共有会员M人 outside the
// lines that list members; 20 members to a page, rounded up. Nothing a
// member's name says counts. nullopt when the page says none of these.
// The page may be GBK or UTF-8.
[[nodiscard]] std::optional<std::int64_t> ForumPageCount(std::string_view firstPage);

}  // namespace velkaro
