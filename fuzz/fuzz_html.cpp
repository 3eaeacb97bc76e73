// Page markup over arbitrary bytes: tags, character references and query
// values as the member rows are read. No crash; tags come in order, each
// within the text; decoding never grows a text, and a Text decodes to one;
// a percent-encoded text decodes back to itself.
#include <cstdlib>

#include "fuzz_input.h"
#include "text/code_pages.h"
#include "html/html_entities.h"
#include "html/html_tags.h"
#include "text/url_encode.h"

using namespace velkaro;

namespace {

void WalkTags(const std::string& text) {
  std::size_t from = 0;
  while (const std::optional<HtmlTag> tag = NextTag(text, from)) {
    if (tag->begin < from || tag->end <= tag->begin || tag->end > text.size() || tag->name.empty())
      abort();
    if (!TagNameAt(text, tag->begin) || TagNameAt(text, tag->begin)->name != tag->name) abort();
    for (std::string_view word : tag->Classes())
      if (word.empty() || !tag->HasClass(word)) abort();
    (void)tag->Attribute("href");
    from = tag->end;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const std::string markup = in.Text();
  WalkTags(markup);
  const std::u16string units = GbkToUtf16(markup);
  if (DecodeHtmlEntities(units).size() > units.size()) abort();
  (void)GbkHtmlToUtf8(markup);
  const std::string value = in.Text();
  const std::string text = value.substr(0, value.find('\0'));
  if (PercentDecode(text).find('\0') != std::string::npos) abort();
  if (PercentDecode(UrlEncode(text)) != text) abort();
  return 0;
}
