#include "web/request_worker.h"

#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <optional>

#include "web/curl_session.h"
#include "web/proxy_address.h"
#include "text/slicing.h"
#include "text/url_encode.h"
#include "web/request_headers.h"
#include "web/url_parts.h"

namespace velkaro {
namespace {

constexpr long kMaxRedirects = 20;
constexpr long kProxyAuthStatus = 407;
constexpr long kUnauthorizedStatus = 401;  // what some proxies answer wrong credentials with
constexpr long kFirstTunnelRefusal = 300;  // a proxy opens a tunnel with a 2xx

// What the next exchanges read at most; kBodyCapBytes unless a test lowers it.
std::atomic<std::size_t> bodyCapBytes{kBodyCapBytes};

// The typed request with what the worker derives from it once.
struct Request {
  const WebRequest& asked;
  Text headers;          // completed with the defaults
  Text agent;            // read from the caller's own lines, before the defaults
  bool sendsOwnCookies;  // the caller's cookie text replaces the store's
};

// Where the exchange's proxy comes from (proxy_address.h).
enum class ProxyUse { kEnvironment, kNone, kNamed };

struct Exchange {
  const WorkerState* state;
  CURL* curl;
  std::size_t capBytes;
  Bytes body;
  Text headerBlock;      // of the last response only
  bool overCap = false;  // the body went past capBytes; libcurl only sees a write error
  std::array<char, CURL_ERROR_SIZE> error{};  // libcurl's message on failure
  ProxyUse proxyUse = ProxyUse::kNone;
  int triedPort = 0;  // kEnvironment: the port of the last connection libcurl opened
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
  const size_t room = e->capBytes - e->body.size();
  e->body.append(data, std::min(arrived, room));
  if (arrived <= room) return arrived;
  e->overCap = true;
  return 0;
}

size_t CollectHeader(char* data, size_t size, size_t count, void* exchange) {
  auto* e = static_cast<Exchange*>(exchange);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) e->headerBlock.clear();  // a redirect or 1xx came before
  e->headerBlock.append(line);
  return size * count;
}

// Opens the socket libcurl asks for and notes the port it is for.
curl_socket_t OpenSocket(void* exchange, curlsocktype, curl_sockaddr* address) {
  auto* e = static_cast<Exchange*>(exchange);
  if (address->family == AF_INET)
    e->triedPort = ntohs(reinterpret_cast<const sockaddr_in*>(&address->addr)->sin_port);
  else if (address->family == AF_INET6)
    e->triedPort = ntohs(reinterpret_cast<const sockaddr_in6*>(&address->addr)->sin6_port);
  return socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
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

bool IsHttps(std::string_view url) {
  return CompareText(LeftText(url, 8), "https://", false) == 0;
}

// The URL handed to libcurl: scheme, host and port written out, and the path
// with the bytes a URL may not hold encoded. As written when libcurl's parser
// refuses it: libcurl then refuses it the same way, as a bad URL.
Text RequestTarget(const Text& written) {
  const std::optional<UrlParts> parts = SplitUrl(written);
  if (!parts) return written;
  return Concat({parts->scheme, "://", parts->host, ":", NumberToText(parts->port),
                 EscapeUnsafeBytes(parts->path)});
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

void SetMethod(CURL* curl, const WebRequest& request) {
  if (request.method == HttpMethod::kPost && !request.postData.empty()) {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.postData.size()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.postData.data());
  } else if (request.method == HttpMethod::kPost) {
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

// Redirects followed so far.
long Redirects(CURL* curl) {
  long count = 0;
  curl_easy_getinfo(curl, CURLINFO_REDIRECT_COUNT, &count);
  return count;
}

// True when a redirect was followed and the last one pointed to "http:".
bool RedirectedToHttp(CURL* curl) {
  char* effective = nullptr;
  return Redirects(curl) > 0 &&
         curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK &&
         effective != nullptr && CompareText(LeftText(effective, 7), "http://", false) == 0;
}

// `url` without the port when it is its scheme's own; as it is when libcurl
// cannot read it.
Text WithoutDefaultPort(const char* url) {
  CURLU* parts = curl_url();
  char* shown = nullptr;
  Text result = url;
  if (parts != nullptr && curl_url_set(parts, CURLUPART_URL, url, CURLU_PATH_AS_IS) == CURLUE_OK &&
      curl_url_get(parts, CURLUPART_URL, &shown, CURLU_NO_DEFAULT_PORT) == CURLUE_OK) {
    result = shown;
  }
  curl_free(shown);
  curl_url_cleanup(parts);
  return result;
}

// The URL the exchange went for last: the caller's own when nothing
// redirected it, else where the last redirect pointed, followed or refused.
Text FinalUrl(CURL* curl, const Text& requested) {
  char* effective = nullptr;
  if (Redirects(curl) == 0 ||
      curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective) != CURLE_OK ||
      effective == nullptr) {
    return requested;
  }
  return WithoutDefaultPort(effective);
}

// An exchange that failed before anything was sent, for `why`.
FetchOutcome Unsent(const Text& url, std::string why) {
  return {FetchEnd::kFailed, FailReason::kOther, 0, url, std::move(why)};
}

// Whether the connection that failed was to a proxy. libcurl picks the
// environment's proxy itself and does not say which it took, so there the
// port it last tried tells: not the one of the URL it was going for.
bool FailedAtProxy(const Exchange& exchange) {
  if (exchange.proxyUse != ProxyUse::kEnvironment) return exchange.proxyUse == ProxyUse::kNamed;
  char* effective = nullptr;
  if (curl_easy_getinfo(exchange.curl, CURLINFO_EFFECTIVE_URL, &effective) != CURLE_OK ||
      effective == nullptr || exchange.triedPort == 0)
    return false;
  const std::optional<UrlParts> target = SplitUrl(effective);
  return target && target->port != exchange.triedPort;
}

// Why the proxy ended the exchange, for libcurl's CURLE_PROXY: a SOCKS
// proxy that refused the credentials or wanted some, the forum's host not
// found here (socks5:// from the environment resolves it before asking the
// proxy), else a failed handshake or the proxy's own refusal.
FailReason SocksReason(CURL* curl) {
  long error = CURLPX_OK;
  curl_easy_getinfo(curl, CURLINFO_PROXY_ERROR, &error);
  switch (error) {
    case CURLPX_USER_REJECTED:
    case CURLPX_NO_AUTH:
    case CURLPX_LONG_USER:
    case CURLPX_LONG_PASSWD:
      return FailReason::kProxyAuth;
    case CURLPX_RESOLVE_HOST:
      return FailReason::kHostNotFound;
    default:
      return FailReason::kProxyFailed;
  }
}

// The status of a proxy's refusal to open a tunnel; 0 when none came.
long TunnelRefusal(CURL* curl) {
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_HTTP_CONNECTCODE, &status);
  return status >= kFirstTunnelRefusal ? status : 0;
}

// Why libcurl's `code` ended the exchange. libcurl refuses a redirect to a
// scheme it may not follow as it refuses a scheme it does not know, and
// names the refused URL as the effective one: a request started on https
// follows https only, so there a refused "http:" is the way down to http.
FailReason ReasonFor(CURLcode code, const Exchange& exchange, bool startedOnHttps) {
  if (exchange.overCap) return FailReason::kOverCap;
  if (const long refusal = TunnelRefusal(exchange.curl))
    return refusal == kProxyAuthStatus || refusal == kUnauthorizedStatus ? FailReason::kProxyAuth
                                                                         : FailReason::kProxyFailed;
  switch (code) {
    case CURLE_URL_MALFORMAT:
      return FailReason::kBadUrl;
    case CURLE_COULDNT_RESOLVE_HOST:
      return FailReason::kHostNotFound;
    case CURLE_COULDNT_RESOLVE_PROXY:
      return FailReason::kProxyNotFound;
    case CURLE_COULDNT_CONNECT:
      return FailedAtProxy(exchange) ? FailReason::kProxyRefused : FailReason::kRefused;
    case CURLE_PROXY:
      return SocksReason(exchange.curl);
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
      return FailReason::kReset;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
      return FailReason::kTls;
    case CURLE_PARTIAL_FILE:
      return FailReason::kCutShort;
    case CURLE_TOO_MANY_REDIRECTS:
      return FailReason::kTooManyRedirects;
    case CURLE_UNSUPPORTED_PROTOCOL:
      return startedOnHttps && RedirectedToHttp(exchange.curl) ? FailReason::kHttpsToHttp
                                                               : FailReason::kOther;
    default:
      return FailReason::kOther;
  }
}

// Sends the exchange through the request's proxy: a named one takes every
// request (no_proxy left out), "" keeps the environment's out, and without
// one libcurl reads the environment.
void SetProxy(CURL* curl, const std::optional<Text>& proxy, Exchange& exchange) {
  if (!proxy) {
    exchange.proxyUse = ProxyUse::kEnvironment;
    curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, OpenSocket);
    curl_easy_setopt(curl, CURLOPT_OPENSOCKETDATA, &exchange);
    return;
  }
  exchange.proxyUse = proxy->empty() ? ProxyUse::kNone : ProxyUse::kNamed;
  curl_easy_setopt(curl, CURLOPT_PROXY, ProxyUrlFor(*proxy).c_str());
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "");
}

// Sets everything the exchange needs on `curl`; the header list stays the caller's.
void SetUpTransfer(CURL* curl, const Request& request, Exchange& exchange, const Text& target,
                   curl_slist* headerList) {
  curl_easy_setopt(curl, CURLOPT_URL, target.c_str());
  curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // Once on https, never down to plain http.
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, IsHttps(target) ? "https" : "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION,
                   request.asked.redirects == Redirects::kFollow ? 1L : 0L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
  SetProxy(curl, request.asked.proxy, exchange);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, request.agent.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headerList);
  if (request.sendsOwnCookies)
    UsePrivateJar(curl);
  else
    curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
  SetMethod(curl, request.asked);
  if (request.asked.timeLimitMs > 0)
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.asked.timeLimitMs));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, CollectBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &exchange);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, CollectHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &exchange);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, CheckStop);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &exchange);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, exchange.error.data());
}

// libcurl's text for `code`, then its own message, which tells the first
// error of the transfer (perhaps one it got over, as on a connection it
// tried again).
std::string Detail(CURLcode code, const Exchange& exchange) {
  if (exchange.error[0] == '\0') return curl_easy_strerror(code);
  // libcurl may quote a proxy's URL as it was given, credentials and all.
  return WithoutCredentialsIn(Concat({curl_easy_strerror(code), ": ", exchange.error.data()}));
}

// How the exchange that libcurl ended with `code` went.
FetchOutcome OutcomeOf(CURLcode code, const Request& request, const Exchange& exchange) {
  FetchOutcome outcome;
  long status = 0;
  curl_easy_getinfo(exchange.curl, CURLINFO_RESPONSE_CODE, &status);
  outcome.httpStatus = static_cast<int>(status);
  outcome.finalUrl = FinalUrl(exchange.curl, request.asked.url);
  if (code == CURLE_OK && status == kProxyAuthStatus) {
    // Only a proxy asks for its own credentials; the forum never answered.
    outcome.end = FetchEnd::kFailed;
    outcome.reason = FailReason::kProxyAuth;
    return outcome;
  }
  if (code == CURLE_OK) {
    outcome.end = FetchEnd::kFetched;
    return outcome;
  }
  if (code == CURLE_OPERATION_TIMEDOUT && !exchange.overCap) {
    outcome.end = FetchEnd::kTimedOut;
    return outcome;
  }
  outcome.end = FetchEnd::kFailed;
  outcome.reason = ReasonFor(code, exchange, IsHttps(request.asked.url));
  if (const long refusal = TunnelRefusal(exchange.curl))
    outcome.httpStatus = static_cast<int>(refusal);
  outcome.detail = Detail(code, exchange);
  return outcome;
}

// Runs the exchange. A failed exchange shows as what was received before it failed.
FetchOutcome Perform(CURL* curl, const Request& request, Exchange& exchange) {
  const WebRequest& asked = request.asked;
  const Text target = RequestTarget(asked.url);
  curl_slist* headerList = HeaderList(request.headers, asked.method == HttpMethod::kPost);
  SetUpTransfer(curl, request, exchange, target, headerList);
  FetchOutcome outcome = Unsent(asked.url, "no method to send");
  if (asked.method != HttpMethod::kNone)
    outcome = OutcomeOf(curl_easy_perform(curl), request, exchange);
  if (request.sendsOwnCookies) MovePrivateJarToStore(curl);
  curl_slist_free_all(headerList);
  return outcome;
}

}  // namespace

WebResponse PerformRequest(const WebRequest& asked, const WorkerState& state) {
  const Text method = MethodName(asked.method);
  const Request request{
      asked,
      CompleteHeaderText({asked.url, method, asked.headerLines, asked.postData, asked.cookies}),
      AgentFor(asked.headerLines), !TrimBlanks(asked.cookies).empty()};
  Exchange exchange{&state, nullptr, bodyCapBytes.load(), {}, {}};
  WebResponse response;
  response.outcome = Unsent(asked.url, "libcurl could not make a handle");
  if (BorrowedHandle curl = BorrowHandle()) {
    exchange.curl = curl.get();
    response.outcome = Perform(curl.get(), request, exchange);
  }
  response.cookiePairs = CookiesInHeaderBlock(exchange.headerBlock).pairs;
  response.body = std::move(exchange.body);
  response.headerBlock = std::move(exchange.headerBlock);
  return response;
}

void RequestWorker(RecordBuffer& buffer, const WorkerState& state) {
  RequestRecord record = buffer.Read();
  WebResponse response = PerformRequest(RequestInRecord(record), state);
  if (state.StopRequested()) return;  // nobody reads the record any more
  FetchOutcome outcome = std::move(response.outcome);
  WriteResponseToRecord(record, std::move(response));
  buffer.Write(std::move(record), std::move(outcome));
}

void SetBodyCapForTests(std::size_t bytes) {
  bodyCapBytes.store(bytes == 0 ? kBodyCapBytes : bytes);
}

}  // namespace velkaro
