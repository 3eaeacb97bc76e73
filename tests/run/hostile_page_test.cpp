// Pages a hostile server (or anything on the path) may send, through the
// whole run: every name the page really lists arrives, once, in order, and
// the run goes on to the next page. How long each takes the window is
// measured in bench/page_stall_bench.cpp, not here.
#include <gtest/gtest.h>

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
  }
  Text output;
  std::vector<bool> failed;
};

struct HostileCase {
  std::string name;
  std::string (*page)();
  std::string (*expectedNames)();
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
    // A member row, then 5 MB of rows that never close: the search must not
    // lose the row it found before the junk.
    {"RowThenUnclosedRows", [] { return kRow + Repeated("username=\"a\">", 5 << 20); },
     [] {
       return std::string("\xBC\xD7  ");
     }},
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
  EXPECT_EQ(view.failed, (std::vector<bool>{false, false}));
  const std::string expected = GetParam().expectedNames() + "\xBC\xD7  ";
  EXPECT_EQ(view.output.size(), expected.size());
  EXPECT_TRUE(view.output == expected) << "the names differ";
}

INSTANTIATE_TEST_SUITE_P(Hostile, HostilePageTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace velkaro
