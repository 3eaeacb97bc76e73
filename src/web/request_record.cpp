#include "web/request_record.h"

namespace velkaro {

RequestRecord RecordBuffer::Take() {
  RequestRecord taken = std::move(record_);
  record_ = RequestRecord();
  return taken;
}

}  // namespace velkaro
