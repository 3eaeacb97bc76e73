// FetchUrl: one web page, fetched on a worker thread under a time limit
// while the window's events keep flowing.
//
// The result is the response body (converted per `bodyMode`), empty for a
// blank URL or a failed exchange, or the bytes of the time-out message when
// the limit passes first. Out-parameters are written only when given, and
// not on a time-out. A body is read up to 256 MiB (kBodyCapBytes in
// request_worker.h; a member page is about 130 KB): a longer one ends the
// exchange as a failure that keeps its first 256 MiB. PendingFetch::Wait
// gives, beside the body, how the exchange ended (fetch_outcome.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "text/text.h"
#include "web/fetch_outcome.h"

namespace velkaro {

// Values of FetchOptions::method; any other number means GET as well.
enum FetchMethod : int { kMethodGet = 0, kMethodPost = 1 };

// Values of FetchOptions::bodyMode; any other number leaves the body as is.
enum BodyMode : int { kBodyAsIs = 0, kBodyUtf8ToGbk = 1, kBodyBig5ToSimplified = 2 };

struct FetchOptions {
  std::optional<int> method;  // 1: POST; anything else: GET
  // Not given: the environment's proxy (proxy_address.h); "": none;
  // "host[:port]" of an HTTP proxy, or a proxy URL with its credentials.
  std::optional<Text> proxy;
  std::optional<Text> headers;        // extra request lines, each ending "\r\n"
  std::optional<Bytes> postData;      // the POST body
  std::optional<Text> cookies;        // sent as a "Cookie: " line
  std::optional<int> timeoutSeconds;  // 60 when not given
  Text* returnedHeaders = nullptr;    // receives the raw response header block
  std::optional<int> bodyMode;        // 1: UTF-8 -> GBK; 2: Big5 -> simplified GBK
  Text* returnedCookies = nullptr;    // receives "name=value;" pairs received
  std::optional<bool> allowRedirect;  // true when not given
  // Checked after every wake-up of the wait: when it says true the request
  // is abandoned and the result is empty (for a caller that is going away).
  std::function<bool()> abandonWhen;
};

// A body and how its exchange ended.
struct FetchResult {
  Bytes body;  // converted per bodyMode; on failure what arrived before it
  FetchOutcome outcome;
};

// The message returned in place of the body when the time limit passes (GBK).
const Text& TimeoutMessage();

struct FetchExchange;
class WorkerState;

// Fetches `url`. A URL that starts with neither "http://" nor "https://"
// (exactly) gets "http://" in front, also in the caller's variable.
Bytes FetchUrl(Text& url, const FetchOptions& options = {});

// A fetch sent now and waited for later, so that the caller can do other
// work while the request runs on its worker. Finish() waits as FetchUrl
// does and gives what it would give; Wait() waits the same way and tells
// how the exchange ended. The time limit counts from the start, and an
// exchange that ended within it gives its body however late it is waited
// for. Destroyed before it is waited for, it abandons the request.
class PendingFetch {
 public:
  PendingFetch(Text& url, FetchOptions options);
  PendingFetch(const PendingFetch&) = delete;
  PendingFetch& operator=(const PendingFetch&) = delete;
  ~PendingFetch();

  // Waits for the exchange: the body, or the time-out message in its place.
  // Call this or Wait() at most once; a second call gives an empty body.
  Bytes Finish();
  // Waits for the exchange: the body and how it ended. Timed out or
  // abandoned, the body is empty; a blank URL gives kFailed with kBadUrl.
  // Call this or Finish() at most once; a second call gives an empty body
  // with kFailed and kOther.
  [[nodiscard]] FetchResult Wait();

 private:
  FetchOptions options_;
  std::int64_t deadlineMs_ = 0;
  std::shared_ptr<FetchExchange> exchange_;
  std::shared_ptr<WorkerState> worker_;
  // When the exchange ended, on the uptime clock; -1 until then.
  std::shared_ptr<std::atomic<std::int64_t>> endedAtMs_;
  Text url_;  // as sent, for the outcomes the worker does not write
  bool waitedFor_ = false;
};

}  // namespace velkaro
