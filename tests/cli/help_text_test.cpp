// The help as a newcomer reads it: one text for every way of asking, a
// usage line that names the program and not where it happens to live, no
// promise of options the command line does not take, and page numbers
// refused in words rather than with the type's limit.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QStringList>

#include "cli/command_line.h"
#include "support/cli_process.h"
#include "support/servers.h"

namespace velkaro {
namespace {

using testing::CliResult;

CliResult RunProgram(const QStringList& arguments) {
  return testing::RunCliProcess(VELKARO_PROGRAM, arguments, {}, [](QProcessEnvironment& e) {
    e.remove("DISPLAY");
    e.remove("WAYLAND_DISPLAY");
  });
}

TEST(HelpTextTest, EveryWayOfAskingGivesOneTextThatNamesTheProgramOnly) {
  const CliResult help = RunProgram({"--help"});
  ASSERT_EQ(help.exitCode, 0) << help.err.toStdString();
  const QString text = QString::fromUtf8(help.out);
  EXPECT_TRUE(text.startsWith("Usage: velkaro --forum <NAME> --pages <N|all> [options]\n"))
      << text.toStdString();
  // Started by its full path in the build tree, it still calls itself velkaro.
  EXPECT_FALSE(text.contains(QFileInfo(VELKARO_PROGRAM).absolutePath())) << text.toStdString();
  // The command line is a QCoreApplication: Qt's window options do not apply.
  EXPECT_FALSE(text.contains("help-all")) << text.toStdString();
  EXPECT_FALSE(text.contains("Qt")) << text.toStdString();
  for (const char* option : {"-h", "--help-all"}) {
    const CliResult other = RunProgram({option});
    EXPECT_EQ(other.exitCode, 0) << option;
    EXPECT_EQ(other.out, help.out) << option;
  }
}

// The usage of a rejected command line is the same help, naming the program.
TEST(HelpTextTest, TheUsageAfterAnErrorNamesTheProgramToo) {
  const CliResult result = RunProgram({"--forum"});
  EXPECT_EQ(result.exitCode, kExitBadArguments);
  EXPECT_TRUE(result.err.contains("\n\nUsage: velkaro --forum <NAME>")) << result.err.toStdString();
}

struct PageNumberCase {
  std::string name;
  QStringList arguments;
  std::string sentence;
};

void PrintTo(const PageNumberCase& c, std::ostream* os) {
  *os << c.name;
}

class PageNumberTest : public ::testing::TestWithParam<PageNumberCase> {};

TEST_P(PageNumberTest, IsRefusedInOneSentence) {
  // A host nothing listens on: the arguments are refused before any request.
  const CliResult result = testing::RunCliProcess(
      VELKARO_COMMAND_LINE_PROBE,
      QStringList{QString::fromStdString("127.0.0.1:" + std::to_string(testing::FreePort()))} +
          GetParam().arguments);
  EXPECT_EQ(result.exitCode, kExitBadArguments);
  EXPECT_TRUE(result.err.startsWith(QByteArray::fromStdString("velkaro: " + GetParam().sentence +
                                                              "\n\nUsage: ")))
      << result.err.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PageNumberTest,
    ::testing::Values(
        PageNumberCase{"PagesZero",
                       {"--forum", "abc", "--pages", "0"},
                       "The page count must be all or a whole number from 1 up, not '0'."},
        PageNumberCase{"PagesWord",
                       {"--forum", "abc", "--pages", "some"},
                       "The page count must be all or a whole number from 1 up, not 'some'."},
        PageNumberCase{"PagesPastTheLimit",
                       {"--forum", "abc", "--pages", "2147483648"},
                       "The page count 2147483648 is more than a run can read (at most "
                       "2147483647)."},
        PageNumberCase{"FirstPageNegative",
                       {"--forum", "abc", "--pages", "all", "--from-page", "-1"},
                       "The first page must be a whole number from 1 up, not '-1'."},
        PageNumberCase{"FirstPagePastTheLimit",
                       {"--forum", "abc", "--pages", "all", "--from-page", "99999999999"},
                       "The first page 99999999999 is more than a run can read (at most "
                       "2147483647)."}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace velkaro
