// Verification pages and the forum's totals, read from pages as the forum
// serves them.
#include "run/forum_signals.h"

#include <gtest/gtest.h>

#include "text/code_pages.h"

namespace velkaro {
namespace {

// Table-driven checks of two functions that read a fetched forum page: IsVerificationPage, which
// decides from the asked address, the final address and the page text, and ForumPageCount, which
// gets the number of member pages out of the page. A row of a table holds a page and the expected
// answer, and the matching TEST_P runs once per row. Pages are written in UTF-8 and tried twice,
// converted to GBK and as written, and both must give the same answer. A new situation needs only
// a new row with a name unique in its table.
constexpr char kAsked[] = "http://tieba.baidu.com/f/like/furank?kw=abc&pn=3";

struct VerificationCase {
  std::string name;
  // The address the fetch ended at, passed next to kAsked. Equal to kAsked it means no redirect,
  // so the page text has to decide; empty stands for an address that is not known, which alone
  // must not count as a block.
  std::string finalUrl;
  std::string page;  // UTF-8; converted to GBK as the run sees it
  bool blocked;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct. Without it a failing case would be printed as a dump of raw bytes instead of its name.
void PrintTo(const VerificationCase& c, std::ostream* os) {
  *os << c.name;
}

class VerificationTest : public ::testing::TestWithParam<VerificationCase> {};

TEST_P(VerificationTest, TellsAVerificationPageFromAnOrdinaryOneInGbkAndUtf8) {
  const VerificationCase& c = GetParam();
  // EXPECT rather than ASSERT, so the UTF-8 check below still runs when this one fails, and the
  // suffix tells which encoding broke.
  EXPECT_EQ(IsVerificationPage(kAsked, c.finalUrl, Utf8ToGbk(c.page)), c.blocked) << "GBK";
  EXPECT_EQ(IsVerificationPage(kAsked, c.finalUrl, c.page), c.blocked) << "UTF-8";
}

// Rows come in near pairs that differ in one condition, so loosening a rule to fix one row tends
// to break its neighbour. A title counts when it is the document's own, in the head, closed, and
// nothing but the verification words once outer blanks are dropped: "百度安全验证" blocks, "百度安全验证吧会员"
// does not. An address counts by its host or path, not its query: "/antispider/check" blocks,
// "?kw=captcha" does not. The lambda at the end turns the name into part of the test's name, so it
// may hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Pages, VerificationTest,
    ::testing::Values(
        VerificationCase{"RedirectToCaptcha",
                         "https://wappass.baidu.com/static/captcha/tuxing.html?ak=1&backurl=x",
                         "<html><body>拖动左侧滑块使图片为正</body></html>", true},
        VerificationCase{"RedirectToAntispiderPath", "http://127.0.0.1:8080/antispider/check", "",
                         true},
        VerificationCase{"TitleSaysVerification", kAsked,
                         "<html><head><TITLE>百度安全验证</TITLE></head>网络不给力，请稍后重试",
                         true},
        VerificationCase{"TitleWithAttributes", kAsked,
                         "<title id=\"t\">百度安全验证</title><a username=\"x\">y</a>", true},
        VerificationCase{"MemberPage", kAsked,
                         "<title>abc吧会员</title><a username=\"x\">y</a>", false},
        VerificationCase{"VerifyInTheQueryOnly", "http://tieba.baidu.com/f/like/furank?kw=verify",
                         "<title>verify吧</title>", false},
        VerificationCase{"ForumNamedCaptchaNotRedirected",
                         "http://tieba.baidu.com/f/like/furank?kw=captcha&pn=3", "", false},
        VerificationCase{"TextOutsideTheTitle", kAsked,
                         "<title>会员</title><p>百度安全验证</p>", false},
        VerificationCase{"TitleNeverClosed", kAsked, "<title>百度安全验证", false},
        VerificationCase{"TitleFarPastTheHead", kAsked,
                         std::string(70000, ' ') + "<title>百度安全验证</title>", false},
        VerificationCase{"UnknownFinalUrl", "", "<title>会员</title>", false},
        VerificationCase{"TitleWithBlanksAround", kAsked,
                         "<head><title>\n  百度安全验证 \t</title></head><body></body>", true},
        // Forums whose names hold the words: their member pages are no block.
        VerificationCase{"ForumNamedVerification", kAsked,
                         "<head><title>安全验证吧会员</title></head><body><a username=\"x\">y</a>",
                         false},
        VerificationCase{"ForumNamedBaiduVerification", kAsked,
                         "<head><title>百度安全验证吧会员</title></head><body>", false},
        VerificationCase{"SvgTitleInTheBody", kAsked,
                         "<html><head><meta charset=\"gbk\"></head><body><svg><title>百度安全验证"
                         "</title></svg><a username=\"x\">y</a>",
                         false},
        VerificationCase{"SvgTitleBeforeTheDocumentTitle", kAsked,
                         "<head><svg><title>百度安全验证</title></svg><title>abc吧会员</title></head>",
                         false},
        VerificationCase{"TitleInTheBodyOnly", kAsked,
                         "<head><meta charset=\"gbk\"></head><body><title>百度安全验证</title>", false},
        // A head that sends the browser on to a verification address.
        VerificationCase{"MetaRefreshToCaptcha", kAsked,
                         "<head><meta http-equiv=\"Refresh\" content=\"0; url=https://wappass.baidu."
                         "com/static/captcha/tuxing.html?ak=1\"><title>x</title></head>",
                         true},
        VerificationCase{"MetaRefreshElsewhere", kAsked,
                         "<head><meta http-equiv=\"refresh\" content=\"30;URL='/f/like/furank?kw="
                         "verify'\"></head>",
                         false},
        VerificationCase{"ScriptSetsLocationHref", kAsked,
                         "<head><script>if(1){window.location.href = \"https://wappass.baidu.com/"
                         "static/captcha/tuxing.html\";}</script></head><body>",
                         true},
        VerificationCase{"ScriptCallsLocationReplace", kAsked,
                         "<head><script>location.replace('http://h/antispider/check?x=1')</script>"
                         "</head>",
                         true},
        VerificationCase{"ScriptSendsElsewhere", kAsked,
                         "<head><script>location.href=\"/f?kw=captcha\"</script></head>", false},
        VerificationCase{"ScriptInTheBody", kAsked,
                         "<head></head><body><script>location.href=\"https://wappass.baidu.com/"
                         "\"</script>",
                         false}),
    [](const auto& info) { return info.param.name; });

struct TotalsCase {
  std::string name;
  std::string page;
  // Zero and nullopt are different answers: a total of 0 members gives 0 pages, while a page
  // without a usable total gives nullopt.
  std::optional<std::int64_t> pages;
};

// A separate overload is needed because TotalsCase is an unrelated type; it keeps failure messages
// to the case name.
void PrintTo(const TotalsCase& c, std::ostream* os) {
  *os << c.name;
}

class TotalsTest : public ::testing::TestWithParam<TotalsCase> {};

TEST_P(TotalsTest, ReadsThePageCountTheForumGives) {
  // Comparing two optionals checks presence and value together, so a missing count never passes
  // for 0.
  EXPECT_EQ(ForumPageCount(Utf8ToGbk(GetParam().page)), GetParam().pages) << "GBK";
  EXPECT_EQ(ForumPageCount(GetParam().page), GetParam().pages) << "UTF-8";
}

// The expected counts follow from 20 members to a page, rounded up: 1121 / 20 = 56.05 gives 57, 40
// gives exactly 2, 21 gives 2 and 20 gives 1. When the pager's data holds total_page, that number
// is the answer as it stands. The rows with member links put total-like text inside a name, which
// must be passed over: with 999 in the name and 5 in the pager, the answer is 5.
INSTANTIATE_TEST_SUITE_P(
    Pages, TotalsTest,
    ::testing::Values(
        TotalsCase{"TotalPage",
                   R"(<ul class="p_rank_pager" data-field='{"cur_page":1,"total_page":57,"total_num":1133}'>)",
                   57},
        TotalsCase{"MembersOnlyRoundedUp",
                   R"(<ul class="p_rank_pager" data-field='{"cur_page":1,"total_num":1121}'>)", 57},
        TotalsCase{"MembersExactPages", R"(<ul class="p_rank_pager" data-field='{"total_num": 40}'>)", 2},
        TotalsCase{"PagerDataWithQuoteReferences",
                   R"(<ul class="pager p_rank_pager" data-field="{&quot;total_page&quot;:9}">)", 9},
        TotalsCase{"MemberCountText", "<div>本吧共有会员21人</div>", 2},
        TotalsCase{"MemberCountTextSpaced", "本吧共有会员 20 人", 1},
        TotalsCase{"NoMembers", R"(<ul class="p_rank_pager" data-field='{"total_num":0}'>)", 0},
        // What a member's name says is no total: only the pager's data and
        // the count text outside the member rows are.
        TotalsCase{"TotalPageInAMembersName",
                   "<a href=\"/home\" username=\"x\">\"total_page\":999</a>\n"
                   R"(<ul class="p_rank_pager" data-field='{"total_page":5}'>)",
                   5},
        TotalsCase{"TotalPageOutsideThePager",
                   R"(<script>var d={"total_page":999,"total_num":5000};</script>)", std::nullopt},
        TotalsCase{"CountTextInAMembersName",
                   "<a href=\"/home\" username=\"x\">本吧共有会员999人</a>\n<p>本吧共有会员21人</p>", 2},
        TotalsCase{"PagerClassInAMembersName",
                   "<a href=\"/home\" username=\"x\">p_rank_pager data-field='{\"total_page\":9}'</a>",
                   std::nullopt},
        TotalsCase{"NoTotals", "<a username=\"x\">y</a>", std::nullopt},
        TotalsCase{"KeyWithoutNumber", R"("total_page":"x")", std::nullopt},
        TotalsCase{"NumberTooLarge", R"("total_page":99999999999999999999999)", std::nullopt}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace velkaro
