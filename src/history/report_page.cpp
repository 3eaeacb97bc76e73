/*
 * Builds the whole report as one HTML string, section by section, from a forum's history. The
 * crawls are read as running from the oldest at the front to the newest at the back, and the
 * sections on the latest state use the back one together with the newest member list. What looks
 * back to an earlier crawl is left out when there is none. The head carries a policy that names
 * the script by its hash, and the same script text closes the body, so the two have to agree.
 */
#include "history/report_page.h"

#include <map>
#include <unordered_set>

#include "history/html_text.h"
#include "history/rank_movers.h"
#include "history/report_script.h"
#include "history/report_tables.h"
#include "history/svg_charts.h"
#include "store/crawl_diff.h"

namespace velkaro {
namespace {

// Fonts that hold Chinese on the common desktops, before the generic one.
constexpr char kFonts[] =
    "\"Noto Sans CJK SC\", \"Source Han Sans SC\", \"WenQuanYi Micro Hei\", \"Microsoft YaHei\", "
    "\"PingFang SC\", \"Hiragino Sans GB\", SimHei, \"Droid Sans Fallback\", sans-serif";

// Class names such as none, table-tools and sortable have to match those the table code and the
// script write. The [hidden] rule is !important so that no other display value brings back a row
// the script hides.
std::string Style() {
  return std::string(
             "<style>\n"
             "body { font-family: ") +
         kFonts +
         "; margin: 1.5em auto; max-width: 60em; padding: 0 1em; color: #1d2330; }\n"
         "h1 { margin-bottom: 0.2em; } h2 { margin-top: 1.6em; border-bottom: 1px solid #ccd; }\n"
         ".summary { font-size: 1.1em; } .none { color: #555; }\n"
         "figure { margin: 0.5em 0; } svg.chart { width: 100%; height: auto; }\n"
         "figcaption { font-size: 0.9em; color: #444; }\n"
         ".grid { stroke: #dde; } .zero { stroke: #445; } .tick, .label { font-size: 11px; fill: "
         "#444; }\n"
         ".line { fill: none; stroke: #2f6fd0; stroke-width: 2; } .point { fill: #2f6fd0; }\n"
         ".up { fill: #2e9d55; } .down { fill: #d0453b; } .first { fill: #9aa4b5; } "
         ".second { fill: #2f6fd0; }\n"
         ".key { display: inline-block; width: 0.8em; height: 0.8em; margin-left: 0.6em; }\n"
         ".key.up { background: #2e9d55; } .key.down { background: #d0453b; }\n"
         ".key.first { background: #9aa4b5; } .key.second { background: #2f6fd0; }\n"
         "table { border-collapse: collapse; margin: 0.4em 0 1em; }\n"
         "th, td { border: 1px solid #ccd; padding: 0.15em 0.6em; text-align: left; }\n"
         "th.sortable { cursor: pointer; } th[aria-sort=ascending]::after { content: \" \\25B2\"; "
         "}\n"
         "th[aria-sort=descending]::after { content: \" \\25BC\"; }\n"
         "[hidden] { display: none !important; }\n"
         "@media print { .table-tools input { display: none; } figure, table { break-inside: "
         "avoid; }\n"
         "  * { -webkit-print-color-adjust: exact; print-color-adjust: exact; } }\n"
         "</style>\n";
}

std::string Day(const QDateTime& time) {
  return time.toString(QStringLiteral("yyyy-MM-dd")).toStdString();
}
std::string Minute(const QDateTime& time) {
  return time.toString(QStringLiteral("yyyy-MM-dd HH:mm")).toStdString();
}

// The policy refuses every load by default; the style sheet stands inline, so it needs
// 'unsafe-inline', while the script is let in by its hash alone.
std::string Head(const ForumHistory& history) {
  const std::string forum = EscapeHtml(history.forum.toStdString());
  return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
         "style-src 'unsafe-inline'; script-src " +
         ReportScriptSource() +
         "; base-uri 'none'; form-action 'none'\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
         "<title>" +
         forum + " – member history</title>\n" + Style() + "</head>\n<body>\n";
}

// Needs at least one crawl, since front() and back() of an empty list are undefined; ReportPage
// returns before calling it in that case. One crawl gives its start, more give the first and last
// start.
std::string Summary(const ForumHistory& history) {
  const CrawlPoint& first = history.crawls.front();
  const CrawlPoint& last = history.crawls.back();
  const std::size_t count = history.crawls.size();
  std::string html = "<header><h1 id=\"forum\" lang=\"zh-CN\">" +
                     EscapeHtml(history.forum.toStdString()) + "</h1>\n<p class=\"summary\">";
  html += "<span id=\"crawl-count\">" + std::to_string(count) + "</span> complete crawl" +
          (count == 1 ? " on " + Minute(first.started)
                      : "s from " + Minute(first.started) + " to " + Minute(last.started)) +
          "; <span id=\"members-now\">" + std::to_string(last.members) + "</span> members now.";
  if (history.notCompared > 0)
    html += " " + std::to_string(history.notCompared) +
            (history.notCompared == 1 ? " crawl that did not complete is"
                                      : " crawls that did not complete are") +
            " left out.";
  html += "</p>\n";
  if (!history.HasPrevious())
    html +=
        "<p id=\"nothing-earlier\">This is the forum's only complete crawl: there is nothing "
        "earlier to compare with.</p>\n";
  return html + "</header>\n";
}

std::string Charts(const ForumHistory& history) {
  std::vector<ChartValue> members;
  std::vector<ChartPair> changes;
  for (std::size_t i = 0; i < history.crawls.size(); ++i) {
    const CrawlPoint& crawl = history.crawls[i];
    members.push_back({Day(crawl.started), crawl.members});
    // The first crawl has none before it to differ from, so three crawls give three points on the
    // line but two pairs of bars.
    if (i > 0) changes.push_back({Day(crawl.started), crawl.joined, crawl.left});
  }
  std::string html =
      "<section>\n<h2>Members over time</h2>\n" +
      LineChart({"members-chart", "Members in each complete crawl", "", ""}, members) +
      "</section>\n";
  if (!changes.empty())
    html += "<section>\n<h2>Joined and left per crawl</h2>\n" +
            UpDownBars({"changes-chart", "Members who joined and left since the crawl before",
                        "joined", "left"},
                       changes) +
            "</section>\n";
  return html;
}

// Members per level in `records` (a member listed twice counts once).
std::map<int, std::int64_t> Levels(const std::vector<MemberRecord>& records) {
  std::map<int, std::int64_t> levels;
  std::unordered_set<std::string> seen;
  // The level is tested first, so a listing without one does not use up the member's key: a later
  // listing with a level still counts.
  for (const MemberRecord& record : records)
    if (record.level && seen.insert(MemberKeyOf(record)).second) ++levels[*record.level];
  return levels;
}

std::string LevelChart(const ForumHistory& history) {
  const std::map<int, std::int64_t> newest = Levels(history.newest);
  const std::map<int, std::int64_t> previous = Levels(history.previous);
  // Merges both crawls by level, in rising order: with levels 5 and 6 before and 6 and 7 now, the
  // chart gets pairs for 5, 6 and 7, where 5 has only `first` filled in and 7 only `second`.
  std::map<int, ChartPair> byLevel;
  for (const auto& [level, count] : previous) byLevel[level].first = count;
  for (const auto& [level, count] : newest) byLevel[level].second = count;
  std::vector<ChartPair> pairs;
  for (auto& [level, pair] : byLevel) {
    pair.label = std::to_string(level);
    pairs.push_back(pair);
  }
  const ChartNames names{"levels-chart", "Members per level",
                         history.HasPrevious() ? "the crawl before" : "", "the newest crawl"};
  return "<section>\n<h2>Levels</h2>\n" + PairedBars(names, pairs) + "</section>\n";
}

std::string NewestChanges(const ForumHistory& history) {
  if (!history.HasPrevious()) return {};
  // With a single crawl, size() - 2 would wrap round to a huge index, so this has to stay behind
  // the HasPrevious check.
  const CrawlPoint& before = history.crawls[history.crawls.size() - 2];
  const CrawlPoint& now = history.crawls.back();
  // One diff feeds the joined, left and level tables as well as the rank movers; the gainers are
  // worked out from the two full lists.
  const CrawlDiff diff = DiffCrawls(history.previous, history.newest);
  return "<section>\n<h2>Since the crawl before</h2>\n<p>Crawl " + std::to_string(before.id) +
         " (" + Minute(before.started) + ") to crawl " + std::to_string(now.id) + " (" +
         Minute(now.started) + ").</p>\n" + GainersTable(history.previous, history.newest) +
         DiffTables(diff) + RankMoverSection(diff) + "</section>\n";
}

std::string MemberSection(const ForumHistory& history) {
  const CrawlPoint& now = history.crawls.back();
  return "<section>\n<h2>Members in the newest crawl</h2>\n<p>Crawl " + std::to_string(now.id) +
         " (" + Minute(now.started) + ").</p>\n" + MemberTable(history.newest) + "</section>\n";
}

}  // namespace

std::string ReportPage(const ForumHistory& history) {
  // No crawls give an empty string, not an empty page: the sections below read the newest crawl
  // without checking.
  if (history.crawls.empty()) return {};
  std::string page = Head(history) + Summary(history) + Charts(history) + LevelChart(history) +
                     NewestChanges(history) + MemberSection(history);
  // The script goes last so that the member table is already parsed when it looks for it. Nothing
  // may be added between the tags, not even a space, or the hash in the head no longer matches and
  // the browser refuses to run it.
  page += "<script>" + ReportScript() + "</script>\n</body>\n</html>\n";
  return page;
}

}  // namespace velkaro
