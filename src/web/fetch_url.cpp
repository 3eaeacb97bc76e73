#include "web/fetch_url.h"

#include <algorithm>
#include <climits>
#include <memory>

#include "platform/event_pump.h"
#include "platform/uptime.h"
#include "platform/worker.h"
#include "text/code_pages.h"
#include "web/curl_session.h"
#include "web/request_worker.h"

namespace velkaro {
namespace {

constexpr int kDefaultTimeoutSeconds = 60;

WebRequest RequestFor(const Text& url, const FetchOptions& options, std::int64_t limitMs) {
  WebRequest request;
  request.url = url;
  request.method =
      options.method.value_or(kMethodGet) == kMethodPost ? HttpMethod::kPost : HttpMethod::kGet;
  request.proxy = options.proxy;
  request.headerLines = options.headers.value_or(Text());
  request.postData = options.postData.value_or(Bytes());
  request.cookies = options.cookies.value_or(Text());
  request.redirects =
      options.allowRedirect.value_or(true) ? Redirects::kFollow : Redirects::kRefuse;
  request.timeLimitMs = limitMs;
  return request;
}

// The limit in milliseconds, clamped to the 32-bit range.
std::int64_t LimitMs(const FetchOptions& options) {
  const std::int64_t seconds = options.timeoutSeconds.value_or(kDefaultTimeoutSeconds);
  return std::clamp<std::int64_t>(seconds * 1000, INT_MIN, INT_MAX);
}

enum class Waited { WorkerEnded, TimedOut, Abandoned };

// Waits for the worker until the deadline, pumping events after every
// wake-up. An exchange counts as in time when it ended before the deadline;
// otherwise the limit wins a tie.
Waited WaitUntilDeadline(WorkerState& worker, std::int64_t deadlineMs,
                         const std::atomic<std::int64_t>& endedAtMs,
                         const std::function<bool()>& abandonWhen) {
  for (;;) {
    const WaitOutcome outcome = WaitForWorkerOrInput(worker, deadlineMs - UptimeMs());
    const std::int64_t endedAt = endedAtMs.load();
    const bool endedInTime = endedAt >= 0 && endedAt < deadlineMs;
    const bool timedOut = !endedInTime && UptimeMs() >= deadlineMs;
    PumpEvents();
    if (abandonWhen && abandonWhen()) return Waited::Abandoned;
    if (timedOut) return Waited::TimedOut;
    if (outcome == WaitOutcome::WorkerEnded) return Waited::WorkerEnded;
  }
}

Bytes ConvertBody(Bytes body, std::optional<int> bodyMode) {
  switch (bodyMode.value_or(kBodyAsIs)) {
    case kBodyUtf8ToGbk:
      return TextToBytes(Utf8ToGbk(BytesToText(body)));
    case kBodyBig5ToSimplified:
      return TextToBytes(Big5ToSimplified(BytesToText(body)));
    default:
      return body;
  }
}

// An exchange that ended on this side of the wait, with nothing from the worker.
FetchResult EndedHere(FetchEnd end, FailReason reason, Text url, std::string detail) {
  return {Bytes(), FetchOutcome{end, reason, 0, std::move(url), std::move(detail)}};
}

}  // namespace

// What the caller and its worker share: the request, and the response once
// the worker has written it (read only after the worker has ended).
struct FetchExchange {
  WebRequest request;
  WebResponse response;
};

const Text& TimeoutMessage() {
  static const Text message = Utf8ToGbk(
      "超时返回，指定网站不能访问，或者你的网络出现问题，你可以把参数中的＂超时返回＂的值设置长一些"
      "。");
  return message;
}

Bytes FetchUrl(Text& url, const FetchOptions& options) {
  return PendingFetch(url, options).Finish();
}

PendingFetch::PendingFetch(Text& url, FetchOptions options)
    : options_(std::move(options)),
      deadlineMs_(UptimeMs() + LimitMs(options_)),
      endedAtMs_(std::make_shared<std::atomic<std::int64_t>>(-1)) {
  if (TrimBlanks(url).empty()) return;
  if (LeftText(url, 7) != "http://" && LeftText(url, 8) != "https://") url = "http://" + url;
  url_ = url;

  exchange_ = std::make_shared<FetchExchange>();
  exchange_->request = RequestFor(url, options_, LimitMs(options_));
  EnsureCurlReady();
  // The worker owns the exchange too: abandoned after a time-out, it
  // touches only memory that is alive, and writes nothing back once stopped.
  worker_ = StartWorker([exchange = exchange_, endedAt = endedAtMs_](const WorkerState& state) {
    WebResponse response = PerformRequest(exchange->request, state);
    if (!state.StopRequested()) exchange->response = std::move(response);
    endedAt->store(UptimeMs());
  });
  // No thread: nothing can end, so the wait lasts out the limit.
  if (worker_ == nullptr) worker_ = std::make_shared<WorkerState>();
}

PendingFetch::~PendingFetch() {
  if (worker_ != nullptr && !waitedFor_) worker_->RequestStop();
}

Bytes PendingFetch::Finish() {
  FetchResult result = Wait();
  if (result.outcome.end == FetchEnd::kTimedOut) return TextToBytes(TimeoutMessage());
  return std::move(result.body);
}

FetchResult PendingFetch::Wait() {
  if (waitedFor_)
    return EndedHere(FetchEnd::kFailed, FailReason::kOther, url_, "waited for before");
  if (exchange_ == nullptr)
    return EndedHere(FetchEnd::kFailed, FailReason::kBadUrl, "", "blank URL");
  waitedFor_ = true;
  const Waited waited = WaitUntilDeadline(*worker_, deadlineMs_, *endedAtMs_, options_.abandonWhen);
  if (waited != Waited::WorkerEnded) {
    worker_->RequestStop();
    return waited == Waited::TimedOut
               ? EndedHere(FetchEnd::kTimedOut, FailReason::kNone, url_, "")
               : EndedHere(FetchEnd::kAbandoned, FailReason::kNone, url_, "");
  }
  WebResponse& response = exchange_->response;
  if (options_.returnedHeaders != nullptr) *options_.returnedHeaders = response.headerBlock;
  if (options_.returnedCookies != nullptr) *options_.returnedCookies = response.cookiePairs;
  return {ConvertBody(std::move(response.body), options_.bodyMode), std::move(response.outcome)};
}

}  // namespace velkaro
