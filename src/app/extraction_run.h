// The extraction run behind the Extract button: asks for a page count,
// then for every page from 1 to it fetches the forum's member-ranking page,
// picks the member names out and appends them to the output box, decorated
// as the two check boxes say ("\r\n" after, "@" before, then two spaces).
//
// The forum name and the check boxes are read anew for every page and every
// name. A click during a run starts a nested run that finishes first. When
// the window closes, the run stops at once.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "text/text.h"

namespace velkaro {

class MainWindow;

struct RunSettings {
  std::string forumHost;
  // Asks for the page count; leaves it unchanged on Cancel.
  std::function<void(int& pageCount)> askPageCount;
  // Time limit per page; the fetch's default (60 s) when not given.
  std::optional<int> pageTimeoutSeconds;
};

// The built-in settings: the built-in forum host and the page-count dialog.
RunSettings BuiltInRunSettings(MainWindow& window);

// The member-ranking page URL for a forum name (GBK) and a page number.
Text MemberPageUrl(const std::string& forumHost, std::string_view forumName, std::int64_t page);

// Runs one extraction in `window`.
void RunExtraction(MainWindow& window, const RunSettings& settings);

}  // namespace velkaro
