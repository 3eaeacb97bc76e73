// Pages a hostile server (or anything on the path) may send, through the
// whole run: every name the page really lists arrives, once, in order, and
// the run goes on to the next page. How long each takes the window is
// measured in bench/page_stall_bench.cpp, not here.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/worker.h"
#include "run/extraction_run.h"
#include "run/run_view.h"
#include "support/servers.h"

namespace velkaro {
namespace {

using testing::CannedReply;
using testing::CaptureServer;
using testing::HttpResponse;

constexpr char kRow[] = "<a username=\"u\">\xBC\xD7</a>";  // the name 甲 in GBK

// One page of the run's view: the names it was handed, in one text.
class CollectingView : public RunView {
 public:
  Text ForumName() const override { return "abc"; }
  bool IsOptionOn(NameOption) const override { return false; }
  void AppendText(const Text& text) override { output += text; }
  bool ShouldStop() const override { return false; }
  void OnPageEnded(const RunProgress&, const PageOutcome& outcome) override {
    failed.push_back(outcome.failed);
    outcomes.push_back(outcome);
  }
  Text output;
  std::vector<bool> failed;
  std::vector<PageOutcome> outcomes;
};

struct HostileCase {
  std::string name;
  std::string (*page)();
  std::string (*expectedNames)();
  // For a page the engine's match limit cuts short: the byte from which on
  // no name is read. The names before it stand, and the page is failed.
  std::optional<std::int64_t> unreadFrom = std::nullopt;
};
void PrintTo(const HostileCase& c, std::ostream* out) {
  *out << c.name;
}

std::string Repeated(const std::string& piece, std::size_t bytes) {
  std::string out;
  out.reserve(bytes + piece.size());
  while (out.size() < bytes) out += piece;
  return out;
}

constexpr char kRowLine[] = "<a username=\"u\">\xBC\xD7</a>\n";
constexpr std::size_t kRowsBeforeTheAttempt = 20'000;  // 480 KB: more than one slice
// The member pattern reaches the engine's limit only on a line of about
// 5 million characters or more (lines of up to 4 MiB of "username=\"a\">",
// "username=\"" and the like are searched whole), so every page that meets
// it is several slices long.
//
// An attempt that never finds its '">': about 10 MiB on one line after
// many rows, then more rows the limit keeps the search from.
std::string EndlessAttemptPage() {
  return Repeated(kRowLine, kRowsBeforeTheAttempt * (sizeof kRowLine - 1)) + "<a username=\"" +
         Repeated("x", 10 << 20) + "\n" + Repeated(kRowLine, 20 * (sizeof kRowLine - 1));
}
std::string RowsBeforeTheAttempt() {
  return Repeated("\xBC\xD7  ", kRowsBeforeTheAttempt * 4);
}

// A million rows of "a123456": 36 MB of names.
std::string MillionNamesPage() {
  std::string page;
  page.reserve(36 << 20);
  for (int i = 0; i < 1'000'000; ++i) page += "<a username=\"u\">a" + std::to_string(i) + "</a>";
  return page;
}
std::string MillionNames() {
  std::string names;
  names.reserve(12 << 20);
  for (int i = 0; i < 1'000'000; ++i) names += "a" + std::to_string(i) + "  ";
  return names;
}

const HostileCase kCases[] = {
    // Without a charset in the header the page is scanned for <meta: 600 KB
    // of unclosed tags once held the window for over a minute.
    {"MetaTagBomb", [] { return kRow + Repeated("<meta ", 600 << 10); },
     [] {
       return std::string("\xBC\xD7  ");
     }},
    {"MillionNames", MillionNamesPage, MillionNames},
    // A member row, then 5 MB of rows that never close: the engine's limit
    // ends the search there, the row found before the junk stands and the
    // page is failed with the byte the names stop at.
    {"RowThenUnclosedRows", [] { return kRow + Repeated("username=\"a\">", 5 << 20); },
     [] { return std::string("\xBC\xD7  "); }, std::int64_t{sizeof kRow - 1}},
    {"EndlessAttemptAfterManyRows", EndlessAttemptPage, RowsBeforeTheAttempt,
     std::int64_t{kRowsBeforeTheAttempt * (sizeof kRowLine - 1) + 3}},
};

class HostilePageTest : public ::testing::TestWithParam<HostileCase> {
 protected:
  void TearDown() override { EXPECT_TRUE(WaitForLiveWorkers(3000)) << "a worker was left behind"; }
};

TEST_P(HostilePageTest, EveryNameArrivesAndTheRunGoesOn) {
  const std::string hostile = GetParam().page();
  CaptureServer server([&hostile](const std::string& request) {
    const bool first = request.find("&pn=1 ") != std::string::npos;
    return CannedReply{HttpResponse(first ? hostile : std::string(kRow), "", "200 OK")};
  });
  CollectingView view;
  const RunEnd end = RunExtraction(view, RunSettings{"127.0.0.1:" + std::to_string(server.Port()),
                                                     [](int& count) { count = 2; }, std::nullopt});
  EXPECT_EQ(end, RunEnd::kCompleted);
  const std::optional<std::int64_t> unreadFrom = GetParam().unreadFrom;
  EXPECT_EQ(view.failed, (std::vector<bool>{unreadFrom.has_value(), false}));
  if (unreadFrom && view.outcomes.size() == 2) {
    EXPECT_EQ(view.outcomes[0].failure, PageFailure::kPatternLimit);
    EXPECT_EQ(view.outcomes[0].unreadFrom, *unreadFrom);
  }
  const std::string expected = GetParam().expectedNames() + "\xBC\xD7  ";
  EXPECT_EQ(view.output.size(), expected.size());
  EXPECT_TRUE(view.output == expected) << "the names differ";
}

INSTANTIATE_TEST_SUITE_P(Hostile, HostilePageTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace velkaro
