#include "app/extraction_run.h"

#include "app/built_in_settings.h"
#include "app/input_box.h"
#include "app/main_window.h"
#include "app/page_charset.h"
#include "regex/regex_object.h"
#include "text/code_pages.h"
#include "text/url_encode.h"
#include "web/fetch_url.h"

namespace velkaro {
namespace {

const char kMemberPattern[] = "username=\"(.*?)\">(.*?)</a>";

// The page as GBK text: cut at its first zero byte, and converted when it
// says it is UTF-8.
Text PageText(const Bytes& body, const Text& headerBlock) {
  Text page = BytesToText(body);
  return DeclaresUtf8(headerBlock, page) ? Utf8ToGbk(page) : page;
}

Text Decorated(Text name, const MainWindow& window) {
  if (window.IsLineBreakChecked() == 1) name += "\r\n";
  if (window.IsAtSignChecked() == 1) name = "@" + name;
  return name + "  ";
}

// Fetches one page and appends its names; false once the window has closed.
bool ExtractPage(MainWindow& window, const RunSettings& settings, RegexObject& regex,
                 std::int64_t page) {
  Text url = MemberPageUrl(settings.forumHost, window.ForumName(), page);
  if (window.IsClosed()) return false;
  Text headerBlock;
  FetchOptions options;
  options.timeoutSeconds = settings.pageTimeoutSeconds;
  options.returnedHeaders = &headerBlock;
  options.abandonWhen = [&window] {
    return window.IsClosed();
  };
  const Bytes body = FetchUrl(url, options);
  if (window.IsClosed()) return false;
  regex.Search(kMemberPattern, PageText(body, headerBlock), std::nullopt, std::nullopt, true);
  const int count = regex.MatchCount();
  for (int j = 1; j <= count; ++j) window.AppendText(Decorated(regex.SubMatchText(j, 2), window));
  return true;
}

}  // namespace

RunSettings BuiltInRunSettings(MainWindow& window) {
  return {built_in::kForumHost,
          [&window](int& pageCount) {
            const QString prompt = QStringLiteral("请输入你要搜索的总页数");
            InputBox::Ask(prompt, prompt, QString(), pageCount, InputBox::kWholeNumberMode,
                          &window);
          },
          std::nullopt};
}

Text MemberPageUrl(const std::string& forumHost, std::string_view forumName, std::int64_t page) {
  return Concat({"http://", forumHost, "/f/like/furank?kw=", UrlEncode(forumName),
                 "&pn=", NumberToText(page)});
}

void RunExtraction(MainWindow& window, const RunSettings& settings) {
  RegexObject regex;
  int pageCount = 0;
  settings.askPageCount(pageCount);
  // A 64-bit page number: the loop ends even for a count of 2147483647.
  for (std::int64_t page = 1; page <= pageCount; ++page) {
    if (!ExtractPage(window, settings, regex, page)) break;
  }
  regex.Release();
}

}  // namespace velkaro
