// Outside text goes into the page as text: each character that could end
// an element's content or a quoted attribute becomes a character reference.
#include <gtest/gtest.h>

#include "history/html_text.h"

namespace velkaro {
namespace {

struct EscapeCase {
  const char* name;
  const char* text;
  const char* escaped;
};

class EscapeHtmlTest : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(EscapeHtmlTest, WritesMarkupCharactersAsReferences) {
  EXPECT_EQ(EscapeHtml(GetParam().text), GetParam().escaped);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EscapeHtmlTest,
    ::testing::Values(EscapeCase{"Plain", "小明 abc", "小明 abc"},
                      EscapeCase{"ScriptEnd", "</script><script>alert(1)</script>",
                                 "&lt;/script&gt;&lt;script&gt;alert(1)&lt;/script&gt;"},
                      EscapeCase{"AttributeBreakOut", "\"><svg onload=alert(1)>",
                                 "&quot;&gt;&lt;svg onload=alert(1)&gt;"},
                      EscapeCase{"SingleQuote", "a' onclick='x", "a&#39; onclick=&#39;x"},
                      EscapeCase{"ReferenceKeptLiteral", "&amp;&lt;", "&amp;amp;&amp;lt;"},
                      EscapeCase{"Empty", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velkaro
