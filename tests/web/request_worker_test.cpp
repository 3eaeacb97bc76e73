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

}  // namespace
}  // namespace velkaro
