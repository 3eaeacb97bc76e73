// The two front ends side by side: the command line writes exactly the
// bytes the window's box holds after the same run, and sends the forum
// name the same way.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QTest>

#include "cli/command_line.h"
#include "gui/main_window.h"
#include "platform/worker.h"
#include "run/extraction_run.h"
#include "support/cli_process.h"
#include "support/forum_pages.h"
#include "support/servers.h"
#include "text/qstring_gbk.h"

namespace velkaro {
namespace {

// At 20 names a page this fills five pages, so the three pages fetched below are all full.
constexpr int kMembers = 100;

TEST(FrontEndsTest, TheCommandLineWritesTheBytesTheWindowsBoxHolds) {
  // The query's pn picks the static file, so pn=3 is answered with /forum/3.html and a page that
  // was not written gives 404.
  testing::NginxServer nginx(
      "    location = /f/like/furank { try_files /forum/$arg_pn.html =404; }\n");
  nginx.Dir().Write("www/forum/.keep", "");
  forum::WriteForum(nginx.Root() + "/forum", kMembers);
  const std::string host = "127.0.0.1:" + std::to_string(nginx.Port());

  MainWindow window(WindowSettings{"credit", "http://example.org", {}});
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  window.findChild<QLineEdit*>(QStringLiteral("编辑框1"))->setText(QStringLiteral("贴吧"));
  window.findChild<QCheckBox*>(QStringLiteral("选择框1"))->setChecked(true);
  window.findChild<QCheckBox*>(QStringLiteral("选择框2"))->setChecked(true);
  (void)RunExtraction(window, RunSettings{host, [](int& count) { count = 3; }, std::nullopt});
  // Counted before the command line starts, so that its own requests can be told from the window's
  // in the shared log.
  const std::size_t windowRequests = nginx.AccessLog().size();

  // These options repeat the window's run: the same name, three pages and both boxes checked.
  const testing::CliResult result = testing::RunCliProcess(
      VELKARO_COMMAND_LINE_PROBE, {QString::fromStdString(host), "--forum", QStringLiteral("贴吧"),
                                   "--pages", "3", "--at", "--line-break", "--encoding", "gbk"});
  EXPECT_EQ(result.exitCode, kExitAllPagesFetched);
  const Text boxText = QStringToGbk(window.OutputText());
  // Two empty outputs would compare equal too, so the box must hold something.
  EXPECT_FALSE(boxText.empty());
  EXPECT_TRUE(result.out == QByteArray(boxText.data(), static_cast<qsizetype>(boxText.size())));
  const std::vector<std::string> log = nginx.AccessLog();
  ASSERT_GE(log.size(), windowRequests + 3);
  // The guard above makes the last entry the command line's. Each character is two bytes in GBK,
  // hence four escapes; UTF-8 would give six.
  EXPECT_NE(log.back().find("/f/like/furank?kw=%CC%F9%B0%C9&pn=3"), std::string::npos)
      << "the name is sent as GBK";
  EXPECT_TRUE(WaitForLiveWorkers(3000));
}

}  // namespace
}  // namespace velkaro
