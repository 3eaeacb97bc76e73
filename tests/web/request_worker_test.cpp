// The request worker run directly on a record, against a capture server.
#include "web/request_worker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "platform/worker.h"
#include "support/servers.h"

namespace velkaro {
namespace {

using testing::CannedReply;
using testing::CaptureServer;
using testing::HttpResponse;

// An outcome no exchange gives, written beside a request to show that a
// worker left it alone.
FetchOutcome Untouched() {
  return {FetchEnd::kAbandoned, FailReason::kOther, 999, "untouched", "untouched"};
}

bool IsUntouched(const FetchOutcome& outcome) {
  return outcome.end == FetchEnd::kAbandoned && outcome.httpStatus == 999 &&
         outcome.finalUrl == "untouched";
}

RequestRecord GetRecord(const std::string& url) {
  RequestRecord record;
  record.Slot(kUrlSlot) = url;
  record.Slot(kMethodSlot) = "GET";
  record.Slot(kFollowRedirectsSlot) = BoolToText(true);
  return record;
}

class RequestWorkerTest : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_TRUE(WaitForLiveWorkers(3000)) << "a worker was left behind"; }

  // Sends a body slowly, one byte at a time, so a transfer is still running.
  CaptureServer server{[](const std::string&) {
    return CannedReply{HttpResponse(std::string(50, 'd')), 0, std::string::npos, false, 10};
  }};
};

TEST_F(RequestWorkerTest, FinishedExchangeWritesTheResultsBack) {
  RecordBuffer buffer;
  buffer.Write(GetRecord(server.BaseUrl() + "/whole"));
  const WorkerState state;
  RequestWorker(buffer, state);
  const RequestRecord record = buffer.Read();
  EXPECT_EQ(record.Slot(kBodySlot), std::string(50, 'd'));
  EXPECT_EQ(record.Slot(kHeaderBlockSlot).rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  EXPECT_EQ(buffer.Outcome().end, FetchEnd::kFetched);
  EXPECT_EQ(buffer.Outcome().httpStatus, 200);
  EXPECT_EQ(buffer.Outcome().finalUrl, server.BaseUrl() + "/whole");
}

TEST_F(RequestWorkerTest, WorkerToldToStopBeforeItStartsWritesNothingBack) {
  const RequestRecord request = GetRecord(server.BaseUrl() + "/early");
  RecordBuffer buffer;
  buffer.Write(RequestRecord(request), Untouched());
  WorkerState state;
  state.RequestStop();
  RequestWorker(buffer, state);
  EXPECT_EQ(buffer.Read().slotBytes, request.slotBytes);
  EXPECT_TRUE(IsUntouched(buffer.Outcome()));
}

TEST_F(RequestWorkerTest, WorkerToldToStopMidBodyWritesNothingBack) {
  const RequestRecord request = GetRecord(server.BaseUrl() + "/mid");
  auto buffer = std::make_shared<RecordBuffer>();
  buffer->Write(RequestRecord(request), Untouched());
  std::shared_ptr<WorkerState> worker =
      StartWorker([buffer](const WorkerState& state) { RequestWorker(*buffer, state); });
  ASSERT_NE(worker, nullptr);
  // Some of the body has arrived by then, none of it may come back.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_FALSE(worker->HasEnded());
  worker->RequestStop();
  ASSERT_TRUE(WaitForLiveWorkers(3000));
  EXPECT_EQ(buffer->Read().slotBytes, request.slotBytes);
  EXPECT_TRUE(IsUntouched(buffer->Outcome()));
}

// The record's slots become the typed request the worker runs: the method
// and the redirect flag only from their exact words.
struct RecordCase {
  std::string name;
  std::string methodSlot, redirectSlot;
  HttpMethod method;
  Redirects redirects;
};

class RecordToRequestTest : public ::testing::TestWithParam<RecordCase> {};

TEST_P(RecordToRequestTest, SlotsBecomeTheTypedRequest) {
  RequestRecord record;
  record.Slot(kUrlSlot) = "http://h/p";
  record.Slot(kMethodSlot) = GetParam().methodSlot;
  record.Slot(kProxySlot) = "proxy:3128";
  record.Slot(kHeaderLinesSlot) = "X-A: 1\r\n";
  record.Slot(kPostDataSlot) = std::string("a\0b", 3);
  record.Slot(kCookieTextSlot) = "k=v";
  record.Slot(kFollowRedirectsSlot) = GetParam().redirectSlot;
  const WebRequest request = RequestInRecord(record);
  EXPECT_EQ(request.url, "http://h/p");
  EXPECT_EQ(request.method, GetParam().method);
  EXPECT_EQ(request.proxy, "proxy:3128");
  EXPECT_EQ(request.headerLines, "X-A: 1\r\n");
  EXPECT_EQ(request.postData, std::string("a\0b", 3));
  EXPECT_EQ(request.cookies, "k=v");
  EXPECT_EQ(request.redirects, GetParam().redirects);
  EXPECT_EQ(request.timeLimitMs, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RecordToRequestTest,
    ::testing::Values(
        RecordCase{"GetFollowing", "GET", BoolToText(true), HttpMethod::kGet, Redirects::kFollow},
        RecordCase{"PostRefusing", "POST", BoolToText(false), HttpMethod::kPost,
                   Redirects::kRefuse},
        RecordCase{"LowerCaseMethodIsNone", "get", BoolToText(true), HttpMethod::kNone,
                   Redirects::kFollow},
        RecordCase{"OtherMethodIsNone", "PUT", BoolToText(true), HttpMethod::kNone,
                   Redirects::kFollow},
        RecordCase{"OtherFlagRefuses", "GET", "yes", HttpMethod::kGet, Redirects::kRefuse},
        RecordCase{"EmptyFlagRefuses", "GET", "", HttpMethod::kGet, Redirects::kRefuse}),
    [](const auto& info) { return info.param.name; });

TEST_F(RequestWorkerTest, RecordWithAMethodNothingIsSentForFailsUnsent) {
  RecordBuffer buffer;
  RequestRecord record = GetRecord(server.BaseUrl() + "/put");
  record.Slot(kMethodSlot) = "PUT";
  buffer.Write(std::move(record));
  RequestWorker(buffer, WorkerState());
  EXPECT_EQ(buffer.Outcome().end, FetchEnd::kFailed);
  EXPECT_TRUE(server.Requests().empty());
}

// The typed request's own limit ends an exchange that is still running,
// keeping what arrived (the body drips out over about a second).
TEST_F(RequestWorkerTest, TypedRequestEndsAtItsTimeLimit) {
  WebRequest request;
  request.url = server.BaseUrl() + "/slow";
  request.timeLimitMs = 200;
  const auto start = std::chrono::steady_clock::now();
  const WebResponse response = PerformRequest(request, WorkerState());
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(response.outcome.end, FetchEnd::kTimedOut);
  EXPECT_LT(response.body.size(), 50u);
  EXPECT_GE(took, std::chrono::milliseconds(180));
  EXPECT_LT(took, std::chrono::milliseconds(5000));  // the outcome above says the limit ended it
}

TEST_F(RequestWorkerTest, TypedRequestWithoutLimitRunsToTheEnd) {
  WebRequest request;
  request.url = server.BaseUrl() + "/whole";
  const WebResponse response = PerformRequest(request, WorkerState());
  EXPECT_EQ(response.outcome.end, FetchEnd::kFetched);
  EXPECT_EQ(response.body, std::string(50, 'd'));
  EXPECT_EQ(response.headerBlock.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
}

}  // namespace
}  // namespace velkaro
