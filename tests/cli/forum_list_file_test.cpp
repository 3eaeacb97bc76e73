// The list of forums as --forums reads it, and the file names --output-dir
// gives the forums: never a path out of the folder, never hidden, never
// one name for two forums.
#include "cli/forum_list_file.h"

#include <gtest/gtest.h>

#include <QSet>

#include "support/servers.h"

namespace velkaro {
namespace {

using testing::TempDir;

// Covers the two ends of a run over many forums: ReadForumList turning a file into names or
// filling in an error, and ForumFileName turning a name into a file name. The reading tests write
// raw bytes to a temporary folder and read them back through the function; the naming tests need
// no disk, since they compare only strings.
TEST(ForumListFileTest, SkipsBlanksCommentsSpacesAndRepeats) {
  TempDir dir;
  dir.Write("list.txt", "# team\r\n  abc  \r\n\r\n贴吧\nabc\n\t\n#skip\nxyz");
  QString error;
  const std::optional<QStringList> forums =
      ReadForumList(QString::fromStdString(dir.Path() + "/list.txt"), error);
  ASSERT_TRUE(forums) << error.toStdString();
  // The order is that of first appearance: the padded "abc" is trimmed and kept, and the bare one
  // after 贴吧 is dropped as its repeat.
  EXPECT_EQ(*forums, (QStringList{"abc", "贴吧", "xyz"}));
}

struct BadListCase {
  const char* name;
  // A std::string rather than a C string, because the Nul case holds a zero byte in its middle and
  // needs its length of 8 given.
  std::string bytes;
  const char* said;
};

class BadForumListTest : public ::testing::TestWithParam<BadListCase> {};

TEST_P(BadForumListTest, IsRefusedNamingTheLine) {
  TempDir dir;
  dir.Write("list.txt", GetParam().bytes);
  QString error;
  EXPECT_FALSE(ReadForumList(QString::fromStdString(dir.Path() + "/list.txt"), error));
  EXPECT_TRUE(error.contains(GetParam().said)) << error.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadForumListTest,
    ::testing::Values(BadListCase{"Gbk", "abc\n\xcc\xf9\xb0\xc9\n", "Line 2 of"},
                      BadListCase{"Nul", std::string("abc\nx\0y\n", 8), "Line 2 of"},
                      BadListCase{"NotInGbk", "abc\n\n\xf0\x9f\x98\x80\n", "Line 3 of"},
                      BadListCase{"OnlyComments", "# none\n\n", "names no forum"},
                      BadListCase{"Empty", "", "names no forum"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ForumListFileTest, AMissingFileIsSaid) {
  QString error;
  EXPECT_FALSE(ReadForumList(QStringLiteral("/nonexistent/list.txt"), error));
  EXPECT_TRUE(error.startsWith("Cannot read the list of forums")) << error.toStdString();
}

struct FileNameCase {
  const char* forum;
  OutputFormat format;
  const char* file;
};

class ForumFileNameTest : public ::testing::TestWithParam<FileNameCase> {};

TEST_P(ForumFileNameTest, StaysInTheFolder) {
  EXPECT_EQ(ForumFileName(QString::fromUtf8(GetParam().forum), GetParam().format),
            QString::fromUtf8(GetParam().file));
}

// A dot is escaped only at the start, a slash and a percent sign wherever they stand. So
// "../../etc/x" keeps its second dot and the later pair, and becomes "%2E.%2F..%2Fetc%2Fx.txt".
INSTANTIATE_TEST_SUITE_P(
    Cases, ForumFileNameTest,
    ::testing::Values(FileNameCase{"abc", OutputFormat::kText, "abc.txt"},
                      FileNameCase{"贴吧", OutputFormat::kLines, "贴吧.txt"},
                      FileNameCase{"abc", OutputFormat::kCsv, "abc.csv"},
                      FileNameCase{"abc", OutputFormat::kJson, "abc.json"},
                      FileNameCase{"..", OutputFormat::kText, "%2E..txt"},
                      FileNameCase{"../../etc/x", OutputFormat::kText, "%2E.%2F..%2Fetc%2Fx.txt"},
                      FileNameCase{".profile", OutputFormat::kText, "%2Eprofile.txt"},
                      FileNameCase{"a.b", OutputFormat::kText, "a.b.txt"},
                      FileNameCase{"50%2F", OutputFormat::kText, "50%252F.txt"}));

TEST(ForumFileNameTest, DifferentForumsGetDifferentFiles) {
  const QStringList forums = {"a/b", "a%2Fb", ".x", "%2Ex", "a", "a%"};
  QSet<QString> files;
  // A clash would leave the set smaller than the list. Escaping the percent sign keeps the pairs
  // apart: "a/b" gives "a%2Fb.txt", but "a%2Fb" gives "a%252Fb.txt".
  for (const QString& forum : forums) files.insert(ForumFileName(forum, OutputFormat::kText));
  EXPECT_EQ(files.size(), forums.size());
}

}  // namespace
}  // namespace velkaro
