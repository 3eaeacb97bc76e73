// Character references, query values and tags as the member rows use them.
#include <gtest/gtest.h>

#include "html/html_entities.h"
#include "html/html_tags.h"
#include "text/url_encode.h"

namespace velkaro {
namespace {

// `name` becomes part of the test's name, so it has to be unique in the suite and made of letters
// and digits.
struct EntityCase {
  std::string name;
  std::u16string text;
  std::u16string decoded;
};

class HtmlEntitiesTest : public ::testing::TestWithParam<EntityCase> {};

// The texts are compared inside `EXPECT_TRUE`, so a failure shows the case's name but not the two
// strings.
TEST_P(HtmlEntitiesTest, Decodes) {
  EXPECT_TRUE(DecodeHtmlEntities(GetParam().text) == GetParam().decoded);
}

// Decoding goes over the text once: `&amp;lt;` gives `&lt;` and not `<`. Zero, a surrogate and a
// number above 0x10FFFF each become U+FFFD, and so does a number with too many digits for an
// integer, which must not wrap round to a valid character. A reference that is unknown, lacks its
// semicolon or has no valid digits stays as written.
INSTANTIATE_TEST_SUITE_P(
    Cases, HtmlEntitiesTest,
    ::testing::Values(
        EntityCase{"Named", u"a&amp;b&lt;c&gt;d&quot;e", u"a&b<c>d\"e"},
        EntityCase{"OnePassOnly", u"&amp;lt;&amp;amp;", u"&lt;&amp;"},
        EntityCase{"Decimal", u"&#39;&#20013;", u"'\u4E2D"},
        EntityCase{"HexEitherCase", u"&#x4e2d;&#X4E2D;", u"\u4E2D\u4E2D"},
        EntityCase{"BeyondTheBmp", u"&#x1F600;", u"\U0001F600"},
        EntityCase{"LeadingZeros", u"&#0000000065;", u"A"},
        EntityCase{"ZeroSurrogateAndOutOfRange", u"&#0;&#xD800;&#x110000;", u"\uFFFD\uFFFD\uFFFD"},
        EntityCase{"TooLongToFitStillReplaced", u"&#99999999999999999999999;", u"\uFFFD"},
        EntityCase{"OthersStayAsWritten", u"&nbsp;&AMP;&amp &#; &#x; &#12a; &",
                   u"&nbsp;&AMP;&amp &#; &#x; &#12a; &"}),
    [](const auto& info) { return info.param.name; });

// The second byte of the GBK pair 81 40 is also ASCII `@`, so the bytes must be read as a pair;
// together they are U+4E02. The emoji comes from its reference and leaves as four bytes of UTF-8.
TEST(GbkHtmlToUtf8Test, DecodesGbkAndReferences) {
  EXPECT_EQ(GbkHtmlToUtf8("\x81\x40&amp;&#x1F600;"), "\xE4\xB8\x82&\xF0\x9F\x98\x80");
}

struct DecodeCase {
  std::string name;
  std::string value;
  std::string decoded;
};

class PercentDecodeTest : public ::testing::TestWithParam<DecodeCase> {};

// The result is raw bytes: the GBK pairs D3 C3 and BB A7 come out as they are, not converted to
// UTF-8.
TEST_P(PercentDecodeTest, Decodes) {
  EXPECT_EQ(PercentDecode(GetParam().value), GetParam().decoded);
}

// In `%G1%4%` no percent sign has two hex digits after it, so nothing changes. `%00` is well
// formed but is kept as written, so no zero byte enters the result.
INSTANTIATE_TEST_SUITE_P(Cases, PercentDecodeTest,
                         ::testing::Values(DecodeCase{"GbkBytes", "%D3%c3%BB%A7",
                                                      "\xD3\xC3\xBB\xA7"},
                                           DecodeCase{"PlusIsASpace", "a+b%2B", "a b+"},
                                           DecodeCase{"MalformedStays", "%G1%4%", "%G1%4%"},
                                           DecodeCase{"ZeroByteStays", "a%00b", "a%00b"},
                                           DecodeCase{"PlainStays", "user_1", "user_1"}),
                         [](const auto& info) { return info.param.name; });

// One tag mixes the forms an attribute can take: double quotes, single quotes, no value and no
// quotes. The `>` inside `data-x` must not end the tag.
TEST(HtmlTagsTest, ReadsNameAttributesAndClasses) {
  const std::string text =
      "x<TD Class=\" drl_item_name\tvip \" data-x='a>b' title=\"\xB9\xDA\" checked "
      "href=/a?b=1>y</td>";
  const std::optional<HtmlTag> tag = NextTag(text, 0);
  ASSERT_TRUE(tag);
  EXPECT_EQ(tag->begin, 1u);
  EXPECT_EQ(text.substr(tag->end), "y</td>");
  EXPECT_TRUE(tag->Is("td") && !tag->closing);
  EXPECT_EQ(tag->Attribute("data-x"), "a>b");
  EXPECT_EQ(tag->Attribute("TITLE"), "\xB9\xDA");
  // An attribute without a value reads as empty text, while a missing one gives no value at all;
  // callers can tell them apart.
  EXPECT_EQ(tag->Attribute("checked"), "");
  EXPECT_EQ(tag->Attribute("href"), "/a?b=1");
  EXPECT_EQ(tag->Attribute("missing"), std::nullopt);
  EXPECT_EQ(tag->Classes(), (std::vector<std::string_view>{"drl_item_name", "vip"}));
  // Classes match as whole words, so the beginning of `drl_item_name` does not count.
  EXPECT_FALSE(tag->HasClass("drl_item"));

  const std::optional<HtmlTag> closing = NextTag(text, tag->end);
  ASSERT_TRUE(closing);
  EXPECT_TRUE(closing->closing && closing->Is("td"));
  EXPECT_EQ(closing->end, text.size());
}

// A tag needs a letter right after `<` or `</`; a space, a digit or `!` there makes it plain text.
TEST(HtmlTagsTest, SkipsWhatIsNoTagAndEndsAnUnendedOneAtTheTextsEnd) {
  EXPECT_FALSE(TagAt("< a>", 0));
  EXPECT_FALSE(TagAt("<!-- c -->", 0));
  EXPECT_FALSE(NextTag("1 < 2, </ 3", 0));
  const std::string unended = "a <div class=\"x";
  const std::optional<HtmlTag> tag = NextTag(unended, 0);
  ASSERT_TRUE(tag);
  // Neither the quote nor the tag is closed here, so both run to the end of the text and the class
  // is still read.
  EXPECT_EQ(tag->end, unended.size());
  EXPECT_TRUE(tag->HasClass("x"));
}

}  // namespace
}  // namespace velkaro
