/*
 * Lays texts out with WrappedLines at widths small enough to count by hand and checks where the
 * lines break. The table cases go through Lines, which turns the line starts back into strings.
 * The random test keeps one layout up to date through Update and compares it, edit by edit, with a
 * layout built afresh by Reset. The last test covers the lookups from a position to its line and
 * from a line to its visible end.
 */
#include "gui/widgets/wrapped_lines.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <random>

namespace velkaro {
namespace {

// Every character one pixel wide, CJK two.
int TestAdvance(QChar c) {
  // Break characters have no width, so "ab\r\n" measures 2, the same as "ab".
  if (c == u'\r' || c == u'\n') return 0;
  return c.unicode() >= 0x2E80 ? 2 : 1;
}

// Each piece runs up to the start of the next line, and the last one to the end of the text.
// Hanging spaces and break characters therefore stay in the piece they end.
std::vector<QString> Lines(const QString& text, int width) {
  WrappedLines lines(TestAdvance, width);
  lines.Reset(text, width);
  std::vector<QString> out;
  for (int i = 0; i < lines.LineCount(); ++i) {
    int end = i + 1 < lines.LineCount() ? lines.LineStart(i + 1) : static_cast<int>(text.size());
    out.push_back(text.mid(lines.LineStart(i), end - lines.LineStart(i)));
  }
  return out;
}

struct WrapCase {
  std::string name;
  QString text;
  int width;
  std::vector<QString> expected;
};

class WrapTest : public ::testing::TestWithParam<WrapCase> {};

TEST_P(WrapTest, BreaksWhereAnEditBoxWould) {
  EXPECT_EQ(Lines(GetParam().text, GetParam().width), GetParam().expected);
}

// In "ab贴吧" at width 5, "ab贴" takes 1+1+2 = 4 and the next character would make 6, so it starts a
// new line. Spaces don't count against the width at a break: "ab  cd" fills 6 and its two spaces
// still hang on that line, while "ab  cde" would need 7 and breaks before "cde".
INSTANTIATE_TEST_SUITE_P(
    Cases, WrapTest,
    ::testing::Values(WrapCase{"Empty", "", 5, {""}},
                      WrapCase{"FitsOnOneLine", "ab cd", 5, {"ab cd"}},
                      WrapCase{"BreaksAfterSpace", "aaa bbb", 5, {"aaa ", "bbb"}},
                      WrapCase{"SpacesHangAtTheBreak", "aaaaa   bb", 5, {"aaaaa   ", "bb"}},
                      WrapCase{"LongWordBreaksAnywhere", "aaaaaaa", 3, {"aaa", "aaa", "a"}},
                      WrapCase{"CjkBreaksBetweenCharacters",
                               QStringLiteral("贴吧贴吧"),
                               5,
                               {QStringLiteral("贴吧"), QStringLiteral("贴吧")}},
                      WrapCase{"CjkAfterLatin",
                               QStringLiteral("ab贴吧"),
                               5,
                               {QStringLiteral("ab贴"), QStringLiteral("吧")}},
                      WrapCase{"CrLfEndsALine", "ab\r\ncd", 9, {"ab\r\n", "cd"}},
                      WrapCase{"TrailingBreakGivesAnEmptyLine", "ab\r\n", 9, {"ab\r\n", ""}},
                      WrapCase{"LineFeedAlone", "a\nb", 9, {"a\n", "b"}},
                      WrapCase{"NamesWithTwoSpaces", "ab  cd  ef  ", 6, {"ab  cd  ", "ef  "}},
                      WrapCase{"NameDoesNotFitAfterSpaces", "ab  cde  f", 6, {"ab  ", "cde  f"}}),
    [](const auto& info) { return info.param.name; });

// Updating after each edit must give exactly the breaks a fresh layout gives.
TEST(WrappedLinesTest, IncrementalUpdatesMatchAFreshLayout) {
  // The fixed seed, used without a distribution, repeats the same edits on each run, so a failing
  // width and step can be reproduced.
  std::mt19937 random(7);
  const QStringList pieces = {"ab", "  ", "\r\n", QStringLiteral("贴吧"), "x", "name_12  ", " "};
  // Width 1 is narrower than a CJK character, so a single character can be wider than its line.
  for (int width : {1, 4, 9, 30}) {
    QString text;
    WrappedLines lines(TestAdvance, width);
    lines.Reset(text, width);
    for (int step = 0; step < 600; ++step) {
      const QString piece = pieces[static_cast<int>(random() % pieces.size())];
      // Each third step appends; the others insert anywhere, even between the "\r" and "\n" of an
      // earlier piece.
      const int at = step % 3 == 0 ? static_cast<int>(text.size())
                                   : static_cast<int>(random() % (text.size() + 1));
      // Removes 0 to 3 characters, capped at what follows `at`, so an edit at the end removes
      // nothing.
      const int removed = step % 5 == 0 ? std::min<int>(static_cast<int>(random() % 4),
                                                        static_cast<int>(text.size()) - at)
                                        : 0;
      text.replace(at, removed, piece);
      // Update gets the text as it is after the edit, with the counts removed and inserted at
      // `at`.
      lines.Update(text, at, removed, static_cast<int>(piece.size()));
      WrappedLines fresh(TestAdvance, width);
      fresh.Reset(text, width);
      ASSERT_EQ(lines.LineCount(), fresh.LineCount()) << "width " << width << " step " << step;
      for (int i = 0; i < fresh.LineCount(); ++i) {
        ASSERT_EQ(lines.LineStart(i), fresh.LineStart(i)) << "width " << width << " step " << step;
      }
    }
  }
}

TEST(WrappedLinesTest, LineOfAndVisibleEnd) {
  const QString text = "ab\r\ncd";
  WrappedLines lines(TestAdvance, 9);
  lines.Reset(text, 9);
  EXPECT_EQ(lines.LineOf(0), 0);
  EXPECT_EQ(lines.LineOf(2), 0);
  EXPECT_EQ(lines.LineOf(4), 1);
  // Position 6 is the end of the text, one past the last character, and still belongs to the last
  // line.
  EXPECT_EQ(lines.LineOf(6), 1);
  EXPECT_EQ(lines.VisibleEnd(text, 0), 2);
  EXPECT_EQ(lines.VisibleEnd(text, 1), 6);
}

}  // namespace
}  // namespace velkaro
