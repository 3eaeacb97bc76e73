#include "support/forum_pages.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace velkaro::forum {
namespace {

// Markup around the list: navigation, styles and scripts of the real page,
// in GBK, repeated to the real page's size. It holds links, but none with a
// username attribute.
std::string Filler(int repeat) {
  const std::string chunk =
      "<div class=\"nav\"><a href=\"/f?kw=x\" class=\"nav_item\">\xCA\xD7\xD2\xB3</a>"
      "<a href=\"/f/good\">\xBE\xAB\xC6\xB7</a><span class=\"tip\">\xBB\xE1\xD4\xB1"
      "\xC5\xC5\xD0\xD0</span></div>\n<script>var PageData={\"user\":{\"name\":\"\"},"
      "\"forum\":{\"id\":12345}};</script>\n<style>.drl_list_item td{padding:4px}"
      ".drl_item_name a{color:#2d64b3}</style>\n";
  std::string out;
  for (int i = 0; i < repeat; ++i) out += chunk;
  return out;
}

}  // namespace

std::string MemberName(int index) {
  const std::string n = std::to_string(index);
  switch (index % 6) {
    case 0:
      return "\xD3\xC3\xBB\xA7" + n;  // 用户N
    case 1:
      return "user_" + n;
    case 2:
      return "\xD0\xA1\xC3\xF7\xA3\xB1\xA3\xB2" + n;  // 小明１２N
    case 3:
      return "Tom&amp;Jerry" + n;
    case 4:
      return "a1b2_" + n + "\xCC\xF9\xB0\xC9";  // a1b2_N贴吧
    default:
      return "\xA3\xC1\xA3\xC2" + n + "_x";  // ＡＢN_x
  }
}

std::vector<std::string> NamesOnPage(int page, int memberCount) {
  std::vector<std::string> names;
  for (int i = (page - 1) * kMembersPerPage; i < page * kMembersPerPage && i < memberCount; ++i) {
    if (i >= 0) names.push_back(MemberName(i));
  }
  return names;
}

std::string MemberPage(const std::vector<std::string>& names, bool upperCaseAttribute, int filler) {
  const std::string attribute = upperCaseAttribute ? "USERNAME" : "username";
  std::string page =
      "<!DOCTYPE html><html><head><meta charset=\"gbk\"><title>\xBB\xE1\xD4\xB1</title></head>"
      "<body>\n" +
      Filler(filler) + "<table class=\"drl_list\">\n";
  int rank = 1;
  for (const std::string& name : names) {
    page += "<tr class=\"drl_list_item\"><td class=\"drl_item_index\">" + std::to_string(rank++) +
            "</td><td class=\"drl_item_name\"><div><a href=\"/home/main?un=" + name +
            "&ie=utf-8&fr=furank\" target=\"_blank\" " + attribute + "=\"" + name + "\">" + name +
            "</a></div></td><td class=\"drl_item_title\"><div class=\"bg_lv12\"></div>"
            "\xCA\xBC\xD6\xD5</td><td class=\"drl_item_exp\"><span>1234</span></td></tr>\n";
  }
  page += "</table>\n" + Filler(filler) + "</body></html>\n";
  return page;
}

std::string PercentEncoded(const std::string& bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
  }
  return out;
}

namespace {

// `text` as an attribute value: & " < > as character references.
std::string AttributeValue(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '&')
      out += "&amp;";
    else if (c == '"')
      out += "&quot;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out += c;
  }
  return out;
}

std::string RankingRow(const MemberRow& row) {
  const std::string rowClass = row.own ? "drl_list_item drl_list_item_self" : "drl_list_item";
  const std::string rank = row.rank == 0
                               ? "<span class=\"drl_item_index_pic\"><img src=\"/rank.png\"></span>"
                               : "<span>" + std::to_string(row.rank) + "</span>";
  std::string link = "<a href=\"/home/main/?un=" + PercentEncoded(row.userName) +
                     "&fr=furank\" target=\"_blank\" class=\"drl_item_card\"";
  if (row.userNameIn == MemberRow::UserNameIn::kBoth)
    link += " username=\"" +
            (row.userNameEncoded ? PercentEncoded(row.userName) : AttributeValue(row.userName)) +
            "\"";
  if (row.userNameIn == MemberRow::UserNameIn::kLinkOnly) link += " username=\"\"";
  link += ">" + row.name + "</a>";
  return "<tr class=\"" + rowClass + "\">\n<td class=\"drl_item_index\">" + rank + "</td>\n" +
         "<td class=\"drl_item_name\"><div>" + link + "</div>" +
         (row.vip ? "<div class=\"drl_item_vip\" title=\"VIP\"></div>" : "") + "</td>\n" +
         "<td class=\"drl_item_title\"><div class=\"bg_lv" + std::to_string(row.level) +
         "\" title=\"\xB5\xC8\xBC\xB6\"></div><span>\xCA\xBC\xD6\xD5</span></td>\n" +
         "<td class=\"drl_item_exp\"><span>" + std::to_string(row.experience) +
         "</span></td>\n</tr>\n";
}

}  // namespace

std::string RankingPage(const std::vector<MemberRow>& rows, int filler) {
  std::string page =
      "<!DOCTYPE html><html><head><meta charset=\"gbk\"><title>\xBB\xE1\xD4\xB1</title></head>"
      "<body>\n" +
      Filler(filler) + "<table class=\"drl_list\">\n";
  for (const MemberRow& row : rows) page += RankingRow(row);
  page += "</table>\n" + Filler(filler) + "</body></html>\n";
  return page;
}

std::string DemoMemberName(int index) {
  const std::string n = std::to_string(index);
  switch (index % 6) {
    case 0:
      return "\xD3\xC3\xBB\xA7" + n;  // 用户N
    case 1:
      return "user_" + n;
    case 2:
      return "Tom&Jerry" + n;
    case 3:
      return "=SUM(A1)+" + n;
    case 4:
      return "\xD0\xA1\xC3\xF7\xA3\xB1\xA3\xB2" + n;  // 小明１２N
    default:
      return "\xD2\xFD\xBA\xC5\"\xB6\xBA,\xBA\xC5" + n;  // 引号"逗,号N
  }
}

MemberRow DemoMember(int index) {
  constexpr int kTopLevel = 18;
  constexpr int kMembersALevel = 40;
  constexpr long long kTopExperience = 250000;
  constexpr int kPictureRanks = 3;
  MemberRow row;
  row.userName = DemoMemberName(index);
  row.name = AttributeValue(row.userName);
  row.rank = index < kPictureRanks ? 0 : index + 1;
  row.level = std::max(1, kTopLevel - index / kMembersALevel);
  row.experience = std::max(10LL, kTopExperience - 611LL * index);
  row.vip = index % 7 == 2;
  return row;
}

std::string DemoPage(int page, int memberCount) {
  const int lastPage = (memberCount + kMembersPerPage - 1) / kMembersPerPage;
  std::string rows;
  for (int i = (page - 1) * kMembersPerPage; i < page * kMembersPerPage && i < memberCount; ++i)
    rows += RankingRow(DemoMember(i));
  const std::string pageCount = std::to_string(lastPage);
  std::string pager = "<ul class=\"p_rank_pager\" data-field='{\"total_page\":" + pageCount +
                      ",\"total_num\":" + std::to_string(memberCount) +
                      ",\"cur_page\":" + std::to_string(page) + "}'>";
  for (int p = std::max(1, page - 2); p <= std::min(lastPage, page + 2); ++p)
    pager += "<li><a href=\"/f/like/furank?kw=" + std::string(kDemoForumNameMark) +
             "&pn=" + std::to_string(p) + "\">" + std::to_string(p) + "</a></li>";
  pager += "</ul>\n";
  // 本吧共有会员M人
  const std::string memberCountText = "<div class=\"drl_info\">\xB1\xBE\xB0\xC9\xB9\xB2\xD3\xD0"
                                      "\xBB\xE1\xD4\xB1" + std::to_string(memberCount) +
                                      "\xC8\xCB</div>\n";
  // <title>NAME吧会员</title>
  return "<!DOCTYPE html><html><head><meta charset=\"gbk\"><title>" +
         std::string(kDemoForumNameMark) + "\xB0\xC9\xBB\xE1\xD4\xB1</title></head><body>\n" +
         Filler(kRealPageFiller) + memberCountText + "<table class=\"drl_list\">\n" + rows +
         "</table>\n" + pager + Filler(kRealPageFiller) + "</body></html>\n";
}

int PageOfRequest(const std::string& request) {
  const auto at = request.find("&pn=");
  return at == std::string::npos ? 0 : std::atoi(request.c_str() + at + 4);
}

void WriteForum(const std::string& dir, int memberCount, int filler) {
  const int lastPage = (memberCount + kMembersPerPage - 1) / kMembersPerPage;
  std::filesystem::create_directories(dir);
  for (int page = 1; page <= lastPage + 1; ++page) {
    std::ofstream out(dir + "/" + std::to_string(page) + ".html", std::ios::binary);
    out << MemberPage(NamesOnPage(page, memberCount), false, filler);
    if (!out) {
      std::fprintf(stderr, "forum pages: could not write %s\n", dir.c_str());
      std::abort();
    }
  }
}

}  // namespace velkaro::forum
