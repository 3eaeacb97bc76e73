#include "web/request_worker.h"

#include <curl/curl.h>

#include <algorithm>

#include "web/curl_session.h"
#include "text/slicing.h"
#include "text/url_encode.h"
#include "web/request_headers.h"
#include "web/url_parts.h"

namespace velkaro {
namespace {

constexpr long kMaxRedirects = 20;

struct Request {
  Text url;
  Text method;
  Bytes proxy;
  Text headers;  // completed with the defaults
  Text agent;    // read from the caller's own lines, before the defaults
  Bytes postData;
  bool sendsOwnCookies;  // the caller's cookie text replaces the store's
  bool followRedirects;
};

struct Exchange {
  const WorkerState* state;
  CURL* curl;
  Bytes body;
  Text headerBlock;  // of the last response only
};

// One allocation for the whole body when the response says how long it is
// (within reason: a false length must not make us take gigabytes).
void ReserveForDeclaredLength(Exchange& e) {
  constexpr curl_off_t kMaxReserve = 64 << 20;
  curl_off_t length = -1;
  if (curl_easy_getinfo(e.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
      length > 0) {
    e.body.reserve(static_cast<std::size_t>(std::min(length, kMaxReserve)));
  }
}

// Past the cap the exchange ends as a failed one: libcurl stops at a short
// count, and the bytes up to the cap stay.
size_t CollectBody(char* data, size_t size, size_t count, void* exchange) {
  auto* e = static_cast<Exchange*>(exchange);
  const size_t arrived = size * count;
  if (e->state->StopRequested()) return 0;
  if (e->body.empty()) ReserveForDeclaredLength(*e);
  const size_t room = kBodyCapBytes - e->body.size();
  e->body.append(data, std::min(arrived, room));
  return arrived <= room ? arrived : 0;
}

size_t CollectHeader(char* data, size_t size, size_t count, void* exchange) {
  auto* e = static_cast<Exchange*>(exchange);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) e->headerBlock.clear();  // a redirect or 1xx came before
  e->headerBlock.append(line);
  return size * count;
}

int CheckStop(void* exchange, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Exchange*>(exchange)->state->StopRequested() ? 1 : 0;
}

// Bytes a URL may not hold as they are (blanks, controls, 8-bit) as %XX.
Text EscapeUnsafeBytes(std::string_view path) {
  Text out;
  for (unsigned char c : path) {
    if (c <= 0x20 || c >= 0x7F) {
      AppendPercentEncoded(out, c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

Text RequestTarget(const Text& written) {
  const Text url = RequestUrl(written);
  const bool https = CompareText(LeftText(url, 8), "https://", false) == 0;
  const int port = https ? HttpsPortFromUrl(url) : PortFromUrl(url);
  return Concat({https ? "https://" : "http://", HostFromUrl(url), ":", NumberToText(port),
                 EscapeUnsafeBytes(PathFromUrl(url))});
}

bool HasHeaderNamed(const curl_slist* list, std::string_view name) {
  for (; list != nullptr; list = list->next) {
    std::string_view line = list->data;
    if (line.size() > name.size() && (line[name.size()] == ':' || line[name.size()] == ';') &&
        CompareText(line.substr(0, name.size()), name, false) == 0) {
      return true;
    }
  }
  return false;
}

// One list entry per header line. Line breaks of any kind separate lines,
// so no text can end the header block early; a line without a name is not
// a header and is left out; "Name:" with no value is sent as such.
curl_slist* HeaderList(const Text& headers, bool isPost) {
  curl_slist* list = nullptr;
  Text line;
  auto flush = [&] {
    const int colon = FindText(line, ":");
    if (colon > 1) {
      if (TrimBlanks(RightText(line, TextLength(line) - colon)).empty())
        line = LeftText(line, colon - 1) + ";";
      list = curl_slist_append(list, line.c_str());
    }
    line.clear();
  };
  for (char c : headers) {
    if (c == '\r' || c == '\n')
      flush();
    else
      line += c;
  }
  flush();
  // libcurl adds lines of its own that the request was not built with.
  if (!HasHeaderNamed(list, "Accept")) list = curl_slist_append(list, "Accept:");
  if (isPost && !HasHeaderNamed(list, "Content-Type"))
    list = curl_slist_append(list, "Content-Type:");
  list = curl_slist_append(list, "Expect:");
  return list;
}

void SetMethod(CURL* curl, const Request& request) {
  if (request.method == "POST" && !request.postData.empty()) {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.postData.size()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.postData.data());
  } else if (request.method == "POST") {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "POST");
  } else {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  }
}

// A request with its own cookie text runs with a cookie jar of its own,
// empty at the start, instead of the store: libcurl's cookie engine judges
// each Set-Cookie line against the host and path that sent it (Domain,
// Path, expiry), and nothing of the store is sent.
void UsePrivateJar(CURL* curl) {
  curl_easy_setopt(curl, CURLOPT_SHARE, static_cast<CURLSH*>(nullptr));
  curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
}

// Hands the cookies the private jar accepted to the store, each under the
// domain and path it was accepted for, and attaches the store again.
void MovePrivateJarToStore(CURL* curl) {
  curl_slist* jar = nullptr;
  curl_easy_getinfo(curl, CURLINFO_COOKIELIST, &jar);
  curl_easy_setopt(curl, CURLOPT_COOKIELIST, "ALL");
  curl_easy_setopt(curl, CURLOPT_SHARE, SharedCurlState());
  for (const curl_slist* line = jar; line != nullptr; line = line->next)
    curl_easy_setopt(curl, CURLOPT_COOKIELIST, line->data);
  curl_slist_free_all(jar);
}

void Perform(CURL* curl, const Request& request, Exchange& exchange) {
  const Text target = RequestTarget(request.url);
  curl_slist* headerList = HeaderList(request.headers, request.method == "POST");
  const Text proxy = request.proxy.empty() ? Text() : "http://" + BytesToText(request.proxy);
  curl_easy_setopt(curl, CURLOPT_URL, target.c_str());
  curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(curl, CURLOPT_PROXY, proxy.c_str());  // "" keeps environment proxies out
  curl_easy_setopt(curl, CURLOPT_USERAGENT, request.agent.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headerList);
  if (request.sendsOwnCookies)
    UsePrivateJar(curl);
  else
    curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
  SetMethod(curl, request);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, CollectBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &exchange);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, CollectHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &exchange);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, CheckStop);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &exchange);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  // A failed exchange shows as what was received before it failed.
  if (request.method == "GET" || request.method == "POST") curl_easy_perform(curl);
  if (request.sendsOwnCookies) MovePrivateJarToStore(curl);
  curl_slist_free_all(headerList);
}

}  // namespace

void RequestWorker(RecordBuffer& buffer, const WorkerState& state) {
  RequestRecord record = buffer.Read();
  const Text url = BytesToText(record.Slot(kUrlSlot));
  const Text method = BytesToText(record.Slot(kMethodSlot));
  const Text cookies = BytesToText(record.Slot(kCookieTextSlot));
  const Text headerLines = BytesToText(record.Slot(kHeaderLinesSlot));
  const Request request{
      url,
      method,
      record.Slot(kProxySlot),
      CompleteHeaderText({url, method, headerLines, record.Slot(kPostDataSlot), cookies}),
      AgentFor(headerLines),
      record.Slot(kPostDataSlot),
      !TrimBlanks(cookies).empty(),
      BytesToText(record.Slot(kFollowRedirectsSlot)) == BoolToText(true)};
  Exchange exchange{&state, nullptr, {}, {}};
  if (BorrowedHandle curl = BorrowHandle()) {
    exchange.curl = curl.get();
    Perform(curl.get(), request, exchange);
  }
  if (state.StopRequested()) return;  // nobody reads the record any more
  record.Slot(kCookiePairsSlot) = CookiesInHeaderBlock(exchange.headerBlock).pairs;
  record.Slot(kBodySlot) = std::move(exchange.body);
  record.Slot(kHeaderBlockSlot) = std::move(exchange.headerBlock);
  buffer.Write(std::move(record));
}

}  // namespace velkaro
