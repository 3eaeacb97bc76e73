// The report: one self-contained HTML page of a forum's history, to open
// from a file or a mail attachment. Its style and its charts (SVG) stand in
// the page, so it reads whole with scripts off and on paper; its one
// script (sorting and filtering the member table) is allowed by its hash in
// a Content-Security-Policy that lets the page load nothing at all.
#pragma once

#include <string>

#include "history/forum_history.h"

namespace velkaro {

// The page for `history` (UTF-8): the forum, its complete crawls and date
// range, members now, members over time, joined and left per crawl, the
// levels of the newest crawl beside the one before, the newest changes,
// and the newest crawl's member table. With one crawl it says there is
// nothing earlier to compare with.
[[nodiscard]] std::string ReportPage(const ForumHistory& history);

}  // namespace velkaro
