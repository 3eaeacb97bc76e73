// 从第 p 页继续 chosen from the output box's menu, then the window closed,
// in the program's own event loop (a child process, offscreen): the program
// ends with exit code 0 and not a word from Qt or a sanitizer. The window
// tests drive a bare window from the test's body; only the real loop shows
// what the menu's handling and the close do to each other.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/acting_forum.h"
#include "support/servers.h"

namespace velkaro {
namespace {

using testing::ActingForum;
using testing::BlockForm;
using testing::CannedReply;

constexpr int kMembers = 100;  // five full pages

struct ProgramCloseCase {
  const char* name;
  const char* way;   // esc | button
  const char* when;  // during | after the continued run
};

void PrintTo(const ProgramCloseCase& c, std::ostream* out) {
  *out << c.name;
}

// The lines of `text` other than the offscreen platform's notes on what it
// cannot do.
std::vector<std::string> NotableLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.find("This plugin does not support") == std::string::npos) lines.push_back(line);
  return lines;
}

class ContinueInProgramTest : public ::testing::TestWithParam<ProgramCloseCase> {};

TEST_P(ContinueInProgramTest, ClosingAfterContinuingFromTheMenuEndsCleanly) {
  const ProgramCloseCase& c = GetParam();
  ActingForum forum([](int page, int times) {
    if (page == 3 && times == 1) return ActingForum::Block(BlockForm::kOkTitled, 0);
    CannedReply reply = ActingForum::MemberPage(page, kMembers);
    if (page == 4) reply.delayMs = 400;  // the continued run is still going when it closes
    return reply;
  });
  testing::TempDir dir;
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // A runtime folder of its own, so that Qt has nothing to say of a missing
  // one. Under AddressSanitizer freed memory is filled: Qt's own code is not
  // instrumented, and its reads of a deleted menu would otherwise still find
  // the old contents there and go unseen.
  testing::ChildProcess probe({"sh", "-c",
                               "mkdir -m 700 \"$5\" && export XDG_RUNTIME_DIR=\"$5\" "
                               "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}max_free_fill_size="
                               "1048576:free_fill_byte=170\" "
                               "&& exec \"$0\" \"$1\" \"$2\" \"$3\" 2>\"$4\"",
                               VELKARO_CONTINUE_PROBE, forum.Host(), c.way, c.when,
                               dir.Path() + "/stderr.txt", dir.Path() + "/runtime"});
  // Generous: a sanitizer build on a busy machine is slow to start and to end.
  const std::optional<int> status = probe.WaitForExit(std::chrono::seconds(120));
  const std::string said = dir.Read("stderr.txt");
  EXPECT_EQ(status, 0) << said;
  EXPECT_EQ(NotableLines(said), std::vector<std::string>{}) << "Qt or a sanitizer spoke";
  const std::vector<int> asked = forum.PagesAsked();
  ASSERT_GE(asked.size(), 4u);
  EXPECT_EQ(std::vector<int>(asked.begin(), asked.begin() + 4), (std::vector<int>{1, 2, 3, 3}))
      << "continued from the blocked page";
  if (std::string(c.when) == "after") {
    EXPECT_EQ(asked, (std::vector<int>{1, 2, 3, 3, 4, 5})) << "the continued run read to its end";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ways, ContinueInProgramTest,
    ::testing::Values(ProgramCloseCase{"EscDuringTheRun", "esc", "during"},
                      ProgramCloseCase{"CloseButtonDuringTheRun", "button", "during"},
                      ProgramCloseCase{"EscAfterTheRun", "esc", "after"},
                      ProgramCloseCase{"CloseButtonAfterTheRun", "button", "after"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velkaro
