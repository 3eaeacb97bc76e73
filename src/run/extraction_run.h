// The extraction run: asks for a page count, then for every page from 1 to
// it fetches the forum's member-ranking page, picks the member names out
// with the member pattern and hands them to the view, decorated as its two
// options say ("\r\n" after, "@" before, then two spaces).
//
// The forum's own behaviour is the run's: a page that failed for a reason
// that may pass is asked for again after growing waits; a verification
// page ends the run with every name before it kept; the forum's first page
// gives its page count.
//
// Every page takes one path (page_slices.h). The forum name is read anew
// for every page and the options for every name. The next page is asked
// for as soon as a page of one slice (every member page) has arrived, so
// its request runs while this page's names are picked out. The run waits for
// each page with the thread's events flowing, so a view may start a nested
// run meanwhile; that run finishes first. When the view says stop, the run
// ends at once.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "run/block_waits.h"
#include "run/page_pacing.h"
#include "run/run_view.h"
#include "text/text.h"

namespace velkaro {

// A page read before the run, by an earlier run of the same crawl: its
// number and its names' count and hash (page_repeats.h).
struct SeenPage {
  std::int64_t page = 0;
  int nameCount = 0;
  std::uint64_t hash = 0;
};

struct RunSettings {
  std::string forumHost;
  // Asks for the page count; leaves it unchanged on Cancel.
  std::function<void(int& pageCount)> askPageCount;
  // Time limit per page; the fetch's default (60 s) when not given.
  std::optional<int> pageTimeoutSeconds;
  // End the run after the first page whose names are exactly those of an
  // earlier page (member lists serve their first page again past the last).
  bool stopAtRepeat = false;
  // Tries after the first for a page that failed for a reason that may pass.
  int retries = kDefaultRetries;
  // The wait before the first retry; each later one doubles it.
  std::int64_t firstRetryWaitMs = kFirstRetryWaitMs;
  // The pause before every request after the run's first, give or take a
  // quarter; a retry waits at least this long too. 0: none.
  std::int64_t delayMs = 0;
  // The first page to read; the pages before it are taken as read.
  std::int64_t firstPage = 1;
  // Read the page count from the forum's first page instead of asking. A
  // first page that fails is asked again until it arrives, each failure one
  // more failed page in a row (see maxFailuresInARow and waitOutBlocks).
  bool pageCountFromForum = false;
  // Wait out a verification page, and maxFailuresInARow failed pages in a
  // row, with pauses (block_waits.h) instead of ending the run there. When
  // waitOutBlocksNow is given, it is asked instead, whenever the run is to
  // decide (a window's menu item may change meanwhile).
  bool waitOutBlocks = false;
  std::function<bool()> waitOutBlocksNow = nullptr;
  // The first of those pauses; each later one doubles it, up to 8 times
  // it. Eight times it is also the longest Retry-After a page waits for.
  std::int64_t firstBlockWaitMs = kDefaultBlockWaitMs;
  // How often a blocked page is asked again, each after a pause; as many
  // pauses are made for one streak of failed pages.
  int blockTries = kDefaultBlockTries;
  // Failed pages in a row that end the run (or pause it when waiting); 0: never.
  int maxFailuresInARow = kDefaultMaxFailuresInARow;
  // The proxy every request goes through (web/proxy_address.h): not given,
  // the environment's; "": none.
  std::optional<Text> proxy = std::nullopt;
  // Pages read before the run (a continued crawl's): a page with the names
  // of one of them is a repeat too.
  std::vector<SeenPage> pagesSeen = {};
};

// The member-ranking page URL for a forum name (GBK) and a page number.
[[nodiscard]] Text MemberPageUrl(const std::string& forumHost, std::string_view forumName,
                                 std::int64_t page);

// Runs one extraction for `view`; says how it ended.
RunEnd RunExtraction(RunView& view, const RunSettings& settings);

}  // namespace velkaro
