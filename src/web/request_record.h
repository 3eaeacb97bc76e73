// The request record: seven byte slots that carry one HTTP request to the
// worker thread and its results back, and the buffer they travel in (which
// also brings back how the exchange ended, beside the record).
//
//   slot 1  URL                 -> response body
//   slot 2  "GET" / "POST"      -> received cookie pairs "name=value;..."
//   slot 3  proxy               (unchanged)
//   slot 4  extra header lines  (unchanged)
//   slot 5  POST body           (unchanged)
//   slot 6  cookie text         -> raw response header block
//   slot 7  "真" / "假": follow redirects (unchanged)
//
// The worker itself takes a typed request (web_request.h); a record is
// converted to one on its way in and its results written into its slots on
// the way back.
#pragma once

#include <array>

#include "text/text.h"
#include "web/fetch_outcome.h"
#include "web/web_request.h"

namespace velkaro {

constexpr int kRecordSlots = 7;

// The slots by name, numbered as above; a slot that carries the request out
// and a result back has a name for each.
enum RecordSlot : int {
  kUrlSlot = 1,
  kMethodSlot = 2,
  kProxySlot = 3,
  kHeaderLinesSlot = 4,
  kPostDataSlot = 5,
  kCookieTextSlot = 6,
  kFollowRedirectsSlot = 7,
  kBodySlot = kUrlSlot,
  kCookiePairsSlot = kMethodSlot,
  kHeaderBlockSlot = kCookieTextSlot,
};

struct RequestRecord {
  std::array<Bytes, kRecordSlots> slotBytes;

  // Slot n, 1-based as above.
  Bytes& Slot(int n) { return slotBytes[static_cast<std::size_t>(n - 1)]; }
  const Bytes& Slot(int n) const { return slotBytes[static_cast<std::size_t>(n - 1)]; }
};

// The request a record carries: slot 2 "GET" or "POST" (exactly; anything
// else is a method nothing is sent for), slot 7 "真" to follow redirects
// (anything else refuses them), the other slots as they are. No time limit.
[[nodiscard]] WebRequest RequestInRecord(const RequestRecord& record);

// Writes a finished exchange's results into the record's result slots
// (body, cookie pairs, header block); the other slots stay.
void WriteResponseToRecord(RequestRecord& record, WebResponse&& response);

// The record between the caller and the worker. Slots move in and out
// without a copy, so a large body is held once.
class RecordBuffer {
 public:
  // Replaces the buffer's record with `record`; the outcome stays.
  void Write(const RequestRecord& record) { record_ = record; }
  void Write(RequestRecord&& record) { record_ = std::move(record); }
  // Replaces the contents with a finished exchange: its results and how it ended.
  void Write(RequestRecord&& record, FetchOutcome outcome) {
    record_ = std::move(record);
    outcome_ = std::move(outcome);
  }
  // How the exchange last written back ended; a default outcome before that.
  [[nodiscard]] const FetchOutcome& Outcome() const { return outcome_; }
  // A copy of the record the buffer holds.
  [[nodiscard]] RequestRecord Read() const { return record_; }
  // The record the buffer holds, moved out; the buffer is left empty.
  [[nodiscard]] RequestRecord Take();

 private:
  RequestRecord record_;
  FetchOutcome outcome_;
};

}  // namespace velkaro
