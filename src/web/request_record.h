// The request record: seven byte slots that carry one HTTP request to the
// worker thread and its results back, and the buffer they travel in.
//
//   slot 1  URL                 -> response body
//   slot 2  "GET" / "POST"      -> received cookie pairs "name=value;..."
//   slot 3  proxy               (unchanged)
//   slot 4  extra header lines  (unchanged)
//   slot 5  POST body           (unchanged)
//   slot 6  cookie text         -> raw response header block
//   slot 7  "真" / "假": follow redirects (unchanged)
#pragma once

#include <array>

#include "text/text.h"

namespace velkaro {

constexpr int kRecordSlots = 7;

struct RequestRecord {
  std::array<Bytes, kRecordSlots> slotBytes;

  // Slot n, 1-based as above.
  Bytes& Slot(int n) { return slotBytes[static_cast<std::size_t>(n - 1)]; }
  const Bytes& Slot(int n) const { return slotBytes[static_cast<std::size_t>(n - 1)]; }
};

// The record laid out in bytes: a slot count, then each slot as its length
// and its bytes.
class RecordBuffer {
 public:
  // Replaces the buffer's contents with `record`.
  void Write(const RequestRecord& record);
  // The record the buffer holds; slots past the seventh are dropped, missing
  // or damaged ones are empty.
  RequestRecord Read() const;
  void SetRaw(Bytes bytes) { bytes_ = std::move(bytes); }

 private:
  Bytes bytes_;
};

}  // namespace velkaro
