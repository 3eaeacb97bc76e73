/*
 * Saves texts to a fresh temporary folder and compares the files byte for byte, then checks the
 * file name offered for a save. SaveTextFile reports through its return value: an empty string
 * means success, anything else is the reason for the failure. The parameterized test and the plain
 * ones share one fixture, and the plain ones must not call GetParam, since they have no parameter.
 */
#include "text/text_file.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <filesystem>

#include "support/servers.h"

namespace velkaro {
namespace {

struct SaveCase {
  std::string name;
  FileEncoding encoding;
  QString text;
  QByteArray bytes;
};

class SaveTextFileTest : public ::testing::TestWithParam<SaveCase> {
 protected:
  testing::TempDir dir_;
  QString Path(const char* name) const { return QString::fromStdString(dir_.Path()) + u'/' + name; }
};

// Hidden files are listed too, so a leftover temporary file shows even if its name starts with a
// dot.
TEST_P(SaveTextFileTest, WritesTheTextInTheChosenEncodingWithCrLf) {
  const QString path = Path("names.txt");
  ASSERT_EQ(SaveTextFile(path, GetParam().text, GetParam().encoding), QString());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), GetParam().bytes);
  EXPECT_EQ(QDir(QString::fromStdString(dir_.Path())).entryList(QDir::Files | QDir::Hidden),
            QStringList{"names.txt"})
      << "the temporary file was left behind";
}

// Only a line feed without a carriage return gains one: "a\nb\r\nc\n" becomes "a\r\nb\r\nc\r\n",
// with the existing pair not doubled. Blanks at the ends of lines are kept, and a character GBK
// lacks is written as "?".
INSTANTIATE_TEST_SUITE_P(
    Encodings, SaveTextFileTest,
    ::testing::Values(SaveCase{"Utf8", FileEncoding::kUtf8, u"@甲\r\n  乙  "_qs,
                               "@\xE7\x94\xB2\r\n  \xE4\xB9\x99  "},
                      SaveCase{"Gbk", FileEncoding::kGbk, u"@甲\r\n  乙  "_qs,
                               "@\xBC\xD7\r\n  \xD2\xD2  "},
                      SaveCase{"LoneLineFeedsBecomeCrLf", FileEncoding::kUtf8, u"a\nb\r\nc\n"_qs,
                               "a\r\nb\r\nc\r\n"},
                      SaveCase{"GbkLacksTheCharacter", FileEncoding::kGbk, u"a\u20A9b"_qs, "a?b"},
                      SaveCase{"Empty", FileEncoding::kUtf8, QString(), ""}),
    [](const auto& info) { return info.param.name; });

// The second text is the shorter one on purpose: writing over the old file without cutting it
// would leave its tail behind the "b".
TEST_F(SaveTextFileTest, ReplacesAnExistingFileWhole) {
  const QString path = Path("names.txt");
  ASSERT_EQ(SaveTextFile(path, u"a long first text"_qs, FileEncoding::kUtf8), QString());
  ASSERT_EQ(SaveTextFile(path, u"b"_qs, FileEncoding::kUtf8), QString());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), "b");
}

TEST_F(SaveTextFileTest, AFailureGivesTheReasonAndLeavesNothing) {
  dir_.Write("plain-file", "x");
  const QString inside = Path("plain-file") + QStringLiteral("/names.txt");  // a file is no folder
  EXPECT_NE(SaveTextFile(inside, u"甲"_qs, FileEncoding::kUtf8), QString());
  EXPECT_EQ(dir_.Read("plain-file"), "x");
}

// Seconds are dropped, not rounded, so 9:05:59 gives 0905. Slashes turn into underscores while
// dots stay, which keeps "../a/b" a single file name.
TEST(DefaultSaveNameTest, ForumNameAndMinuteWithoutPathCharacters) {
  const QDateTime when(QDate(2026, 12, 16), QTime(9, 5, 59));
  EXPECT_EQ(DefaultSaveName(u"李毅"_qs, when), u"李毅-20261216-0905.txt"_qs);
  EXPECT_EQ(DefaultSaveName(u"../a/b"_qs, when), u".._a_b-20261216-0905.txt"_qs);
}

}  // namespace
}  // namespace velkaro
