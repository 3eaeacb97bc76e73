// What the forum's pages say beyond their members: whether an answer is a
// verification page the forum puts up for a crawler instead of the page
// asked for, and the forum's own totals on its first member page.
//
// A verification page comes as a redirect to a verification address (its
// host or path names wappass, captcha, antispider or verify), or as a page,
// of any status, whose <title> (in its first 64 KiB) says 安全验证. Pages are read as they
// arrived, in GBK or UTF-8; the totals are read from GBK text.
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

// The forum's page count as its first member page gives it: "total_page" of
// the pager's data, else its "total_num" members, else the text
// 本吧共有会员M人, 20 members to a page, rounded up; nullopt when the page
// says none of these.
[[nodiscard]] std::optional<std::int64_t> ForumPageCount(std::string_view firstPage);

}  // namespace velkaro
