#include "run/page_charset.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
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

}  // namespace
}  // namespace velkaro
