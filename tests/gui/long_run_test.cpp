// A long run: 2,000 pages from nginx with both check boxes on. The box must
// hold exactly the generator's 40,000 decorated names in order, and memory
// may grow with the output only.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>
#include <QTest>

#include "run/extraction_run.h"
#include "gui/main_window.h"
#include "text/qstring_gbk.h"
#include "platform/worker.h"
#include "support/forum_pages.h"
#include "support/process_stats.h"
#include "support/servers.h"

namespace velkaro {
namespace {

using testing::ResidentKb;

constexpr int kPages = 2000;
constexpr int kMembers = kPages * forum::kMembersPerPage;

TEST(LongRunTest, TwoThousandPagesGiveEveryNameInOrder) {
  testing::NginxServer nginx(
      "    location = /f/like/furank { try_files /forum/$arg_pn.html =404; }\n");
  nginx.Dir().Write("www/forum/.keep", "");
  forum::WriteForum(nginx.Root() + "/forum", kMembers, 20);  // 12 KB pages keep the disk use small

  MainWindow window(WindowSettings{"credit", "http://example.org", {}});
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  window.findChild<QCheckBox*>(QStringLiteral("选择框1"))->setChecked(true);
  window.findChild<QCheckBox*>(QStringLiteral("选择框2"))->setChecked(true);
  RunSettings settings{"127.0.0.1:" + std::to_string(nginx.Port()),
                       [](int& count) { count = kPages; }, std::nullopt};
  window.SetExtractHandler([&] { RunExtraction(window, settings); });

  const long memoryBefore = ResidentKb();
  window.findChild<QPushButton*>(QStringLiteral("按钮1"))->click();
  const long growthKb = ResidentKb() - memoryBefore;

  Text expected;
  for (int i = 0; i < kMembers; ++i) expected += "@" + forum::MemberName(i) + "\r\n  ";
  const Text output = QStringToGbk(window.OutputText());
  EXPECT_EQ(output.size(), expected.size());
  EXPECT_TRUE(output == expected) << "the names differ from the generator's list";
  // The box holds about 1.5 MB of UTF-16 here; the pages fetched were 24 MB.
  const long outputKb = window.OutputText().size() * 2 / 1024;
  if (testing::kResidentMemoryTellsLeaks) {
    EXPECT_LT(growthKb, 8 * outputKb + 8 * 1024) << "memory grew by " << growthKb << " KB";
  }
  EXPECT_TRUE(WaitForLiveWorkers(3000));
}

}  // namespace
}  // namespace velkaro
