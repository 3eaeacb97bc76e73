#include "web/request_record.h"

#include <cstdint>
#include <cstring>

namespace velkaro {
namespace {

bool TakeCount(std::string_view& in, std::uint64_t& n) {
  if (in.size() < sizeof n) return false;
  std::memcpy(&n, in.data(), sizeof n);
  in.remove_prefix(sizeof n);
  return true;
}

}  // namespace

RequestRecord RecordBuffer::Take() {
  RequestRecord taken = std::move(record_);
  record_ = RequestRecord();
  return taken;
}

void RecordBuffer::SetRaw(std::string_view in) {
  record_ = RequestRecord();
  std::uint64_t count = 0;
  if (!TakeCount(in, count)) return;
  for (std::uint64_t i = 0; i < count && i < kRecordSlots; ++i) {
    std::uint64_t length = 0;
    if (!TakeCount(in, length) || length > in.size()) break;
    record_.slotBytes[i] = Bytes(in.substr(0, length));
    in.remove_prefix(length);
  }
}

}  // namespace velkaro
