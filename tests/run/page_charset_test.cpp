#include "run/page_charset.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <random>
#include <thread>

namespace velkaro {
namespace {

struct CharsetCase {
  std::string name;
  std::string headerBlock;
  std::string page;
  bool utf8;
};

void PrintTo(const CharsetCase& c, std::ostream* os) {
  *os << c.name;
}

class DeclaresUtf8Test : public ::testing::TestWithParam<CharsetCase> {};

TEST_P(DeclaresUtf8Test, ReadsTheDeclarationThatCounts) {
  EXPECT_EQ(DeclaresUtf8(GetParam().headerBlock, GetParam().page), GetParam().utf8);
}

const std::string kHtmlHeader = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n";

INSTANTIATE_TEST_SUITE_P(
    Declarations, DeclaresUtf8Test,
    ::testing::Values(
        CharsetCase{"HeaderUtf8", "HTTP/1.1 200 OK\r\ncontent-type: text/html; Charset=UTF-8\r\n",
                    "<meta charset=gbk>", true},
        CharsetCase{"HeaderWinsOverMeta",
                    "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=gbk\r\n",
                    "<meta charset=utf-8>", false},
        CharsetCase{"MetaCharset", kHtmlHeader, "<head><META Charset='Utf8'></head>", true},
        CharsetCase{"MetaHttpEquiv", kHtmlHeader,
                    "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">",
                    true},
        CharsetCase{"FirstMetaThatNamesOneWins", kHtmlHeader,
                    "<meta name=a><meta charset=\"gbk\"><meta charset=\"utf-8\">", false},
        CharsetCase{"MetaWithoutCharsetSkipped", kHtmlHeader,
                    "<meta name=\"x\"><meta charset=\"utf-8\">", true},
        CharsetCase{"CharsetOutsideAnyMeta", kHtmlHeader, "<p>charset=utf-8</p>", false},
        CharsetCase{"UnclosedMeta", kHtmlHeader, "<meta charset=utf-8", false},
        CharsetCase{"Nothing", "", "<html>\xCC\xF9</html>", false}),
    [](const auto& info) { return info.param.name; });

// Runs DeclaresUtf8 on its own thread; nullopt when it has not answered
// within `limit`. A quadratic scan of the pages below takes hours.
std::optional<bool> AnswerWithin(std::string page, std::chrono::seconds limit) {
  auto answer = std::make_shared<std::promise<bool>>();
  std::future<bool> result = answer->get_future();
  std::thread([answer, page = std::move(page)] {
    answer->set_value(DeclaresUtf8(kHtmlHeader, page));
  }).detach();
  if (result.wait_for(limit) != std::future_status::ready) return std::nullopt;
  return result.get();
}

struct BombCase {
  std::string name;
  std::string repeated;
  std::string tail;
  bool utf8;
};

void PrintTo(const BombCase& c, std::ostream* os) {
  *os << c.name;
}

class MetaBombTest : public ::testing::TestWithParam<BombCase> {};

// 4 MB of tags: a scan linear in the page answers in well under a second,
// also under sanitizers; one that rescans the rest of the page for every
// tag needs about an hour.
TEST_P(MetaBombTest, HugePageOfTagsIsJudgedInOnePass) {
  constexpr std::size_t kBombBytes = 4 << 20;
  std::string page;
  page.reserve(kBombBytes + 64);
  while (page.size() < kBombBytes) page += GetParam().repeated;
  page += GetParam().tail;
  EXPECT_EQ(AnswerWithin(std::move(page), std::chrono::seconds(60)),
            std::optional<bool>(GetParam().utf8));
}

INSTANTIATE_TEST_SUITE_P(Bombs, MetaBombTest,
                         ::testing::Values(BombCase{"UnclosedTags", "<meta ", "", false},
                                           BombCase{"UnclosedTagsThenDeclaration", "<meta ",
                                                    "><meta charset=utf-8>", true},
                                           BombCase{"ClosedTagsThenDeclaration", "<meta a>",
                                                    "<meta charset=utf-8>", true}),
                         [](const auto& info) { return info.param.name; });

// The charset scan as it was before it could be taken in steps: one pass
// of FindText calls. The scan in steps must answer as it does.
bool OneGoDeclaresUtf8(std::string_view page) {
  auto charsetIn = [](std::string_view text) {
    const int at = FindText(text, "charset", 1, true);
    if (at == -1) return Text();
    std::size_t i = static_cast<std::size_t>(at - 1) + 7;
    while (i < text.size() && std::string_view(" =\"'").find(text[i]) != std::string_view::npos)
      ++i;
    std::size_t end = i;
    while (end < text.size() &&
           std::string_view(" \"';>\r\n/").find(text[end]) == std::string_view::npos)
      ++end;
    return ToLower(text.substr(i, end - i));
  };
  for (int at = FindText(page, "<meta", 1, true); at != -1;) {
    const std::string_view rest = page.substr(static_cast<std::size_t>(at - 1));
    const int close = FindText(rest, ">");
    if (close == -1) return false;
    const Text charset = charsetIn(rest.substr(0, static_cast<std::size_t>(close - 1)));
    if (!charset.empty()) return charset == "utf-8" || charset == "utf8";
    at = FindText(page, "<meta", at + close, true);
  }
  return false;
}

// Random pages of tags with and without a declaration, high bytes that may
// swallow the next byte among them, scanned whole and in steps of every size
// from one byte to eight.
std::string RandomDeclarations(std::mt19937& random) {
  auto pick = [&random](const std::vector<std::string>& from) {
    return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
  };
  auto some = [&random, &pick](const std::vector<std::string>& from, int most) {
    std::string out;
    for (int n = std::uniform_int_distribution<int>(0, most)(random); n > 0; --n) out += pick(from);
    return out;
  };
  const std::vector<std::string> junk = {"x", " ", "\xB1", "\x81", "\xFF", "\n", "/", ";", "<",
                                         ">", "charset", "="};
  const std::vector<std::string> blanks = {" ", "=", "\"", "'"};
  const std::string tagStarts[] = {"<meta", "<META", "<Meta", "\x81<meta", "<met"};
  const std::string names[] = {"charset", "CharSet", "\x81" "charset", "charse"};
  const std::vector<std::string> values = {"utf-8", "UTF8", "utf-8", "gbk", "utf-88", "",
                                           "\xB1", "utf-8\xB1"};
  std::string page = some(junk, 2);
  for (int tags = std::uniform_int_distribution<int>(1, 3)(random); tags > 0; --tags) {
    page += tagStarts[random() % 5] + some(junk, 1);
    if (random() % 3 != 0) page += names[random() % 4] + some(blanks, 3) + pick(values);
    page += some(junk, 1);
    if (random() % 6 != 0) page += ">";
    page += some(junk, 1);
  }
  return page;
}

TEST(CharsetScanTest, StepsAnswerAsOneGo) {
  std::mt19937 random(1216);
  int utf8Pages = 0;
  for (int round = 0; round < 4000; ++round) {
    const std::string page = RandomDeclarations(random);
    const bool expected = OneGoDeclaresUtf8(page);
    utf8Pages += expected;
    ASSERT_EQ(DeclaresUtf8(kHtmlHeader, page), expected) << "page: " << page;
    for (std::size_t step = 1; step <= 8; ++step) {
      CharsetScan scan(kHtmlHeader, page);
      std::optional<bool> answer;
      // A tag is read twice: to its end, then again for its charset.
      for (std::size_t steps = 0; !answer && steps <= 2 * page.size() + 2; ++steps)
        answer = scan.Step(step);
      ASSERT_EQ(answer, std::optional<bool>(expected)) << "steps of " << step << ", page: " << page;
    }
  }
  EXPECT_GT(utf8Pages, 200) << "pages that declare UTF-8, of 4000";
}

TEST(CharsetScanTest, HeaderAnswersBeforeAnyStep) {
  const std::string page(64 << 20, 'x');
  CharsetScan scan("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=UTF-8\r\n", page);
  EXPECT_EQ(scan.Step(1), std::optional<bool>(true));
}

// A step reads about as much of the page as it is told to: a page of 64 MB
// without a tag takes as many steps as its size says.
TEST(CharsetScanTest, StepReadsAboutWhatItIsTold) {
  const std::string page(64 << 20, 'x');
  CharsetScan scan(kHtmlHeader, page);
  int steps = 1;
  while (!scan.Step(1 << 20)) ++steps;
  EXPECT_EQ(steps, 64);
}

}  // namespace
}  // namespace velkaro
