// A generator of member-ranking pages like the forum service's: GBK HTML of
// about 130 KB with 20 member rows per page, used by tests, benchmarks and
// the demo. Names are deterministic, so callers can check every one.
#pragma once

#include <string>
#include <vector>

namespace velkaro::forum {

constexpr int kMembersPerPage = 20;

// The GBK name of member `index` (0-based). The names cycle through GBK
// Chinese, digits, underscores, full-width characters and a name holding
// "&amp;", each made unique by the index.
std::string MemberName(int index);

// The names on page `page` (1-based) of a forum with `memberCount` members;
// empty past the last page.
std::vector<std::string> NamesOnPage(int page, int memberCount);

// Repeats of the surrounding markup that make a page as large as the real
// one (about 130 KB); fewer make smaller pages.
constexpr int kRealPageFiller = 220;

// A page listing `names`; `upperCaseAttribute` writes USERNAME= instead of
// username=.
std::string MemberPage(const std::vector<std::string>& names, bool upperCaseAttribute = false,
                       int filler = kRealPageFiller);

// One row of a member-ranking page in the service's own markup: the rank,
// the name cell (link, VIP mark), the level and the experience, each cell
// on a line of its own.
struct MemberRow {
  std::string name;      // GBK, written as it is between <a ...> and </a>
  std::string userName;  // GBK: the username attribute (escaped), and un= as %XX
  int rank = 0;          // 0: a picture instead of a number, as for the first three
  int level = 1;
  long long experience = 0;
  bool vip = false;
  bool own = false;  // the signed-in member's row (drl_list_item_self)
  // Where the user name is written: kBoth, only as un= (an empty username
  // attribute), or nowhere (the link has no username attribute, so the
  // member pattern passes the row by).
  enum class UserNameIn { kBoth, kLinkOnly, kNowhere } userNameIn = UserNameIn::kBoth;
  // The username attribute percent-encoded (%XX for every byte), as the
  // forum's own pages write it; else escaped as written.
  bool userNameEncoded = false;
};

// A GBK page (about 130 KB with the default filler) listing `rows`.
std::string RankingPage(const std::vector<MemberRow>& rows, int filler = kRealPageFiller);

// Every byte of `bytes` as %XX (upper-case hex digits).
std::string PercentEncoded(const std::string& bytes);

// The page number a captured member-ranking request asks for (its pn
// parameter); 0 when it names none.
int PageOfRequest(const std::string& request);

// The demo forum: pages like the service's own, with ranks that run on from
// page to page, levels, experience, a VIP mark now and then, the pager with
// the page count and the member count, and names that need care in every
// format (character references, a spreadsheet formula, quotes and commas).
//
// The plain GBK name of demo member `index` (0-based), as a person reads it;
// pages write it escaped.
std::string DemoMemberName(int index);

// Demo member `index` as its ranking row on the page (the first three show
// a picture instead of their rank, as on the service's first page).
MemberRow DemoMember(int index);

// Where a demo page holds the forum's name (in its title, "NAME吧会员"); the
// demo's server puts the name asked for in its place.
inline constexpr char kDemoForumNameMark[] = "@@FORUM@@";

// Page `page` of a demo forum of `memberCount` members, GBK.
std::string DemoPage(int page, int memberCount);

// Writes pages 1..lastPage + 1 (the last one empty) as <dir>/<page>.html,
// making <dir> when needed; aborts the test program when it cannot write.
void WriteForum(const std::string& dir, int memberCount, int filler = kRealPageFiller);

}  // namespace velkaro::forum
