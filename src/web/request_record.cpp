#include "web/request_record.h"

#include <cstdint>
#include <cstring>

namespace velkaro {
namespace {

void PutCount(Bytes& out, std::uint64_t n) {
  out.append(reinterpret_cast<const char*>(&n), sizeof n);
}

bool TakeCount(std::string_view& in, std::uint64_t& n) {
  if (in.size() < sizeof n) return false;
  std::memcpy(&n, in.data(), sizeof n);
  in.remove_prefix(sizeof n);
  return true;
}

}  // namespace

void RecordBuffer::Write(const RequestRecord& record) {
  bytes_.clear();
  PutCount(bytes_, kRecordSlots);
  for (const Bytes& slot : record.slotBytes) {
    PutCount(bytes_, slot.size());
    bytes_ += slot;
  }
}

RequestRecord RecordBuffer::Read() const {
  RequestRecord record;
  std::string_view in = bytes_;
  std::uint64_t count = 0;
  if (!TakeCount(in, count)) return record;
  for (std::uint64_t i = 0; i < count && i < kRecordSlots; ++i) {
    std::uint64_t length = 0;
    if (!TakeCount(in, length) || length > in.size()) break;
    record.slotBytes[i] = Bytes(in.substr(0, length));
    in.remove_prefix(length);
  }
  return record;
}

}  // namespace velkaro
