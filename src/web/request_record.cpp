/*
 * Converts the byte-slot record to a typed request and writes the typed response back, and empties
 * the buffer that carries the record.
 */
#include "web/request_record.h"

namespace velkaro {
namespace {

HttpMethod MethodIn(const Bytes& slot) {
  if (slot == "GET") return HttpMethod::kGet;
  if (slot == "POST") return HttpMethod::kPost;
  return HttpMethod::kNone;
}

}  // namespace

WebRequest RequestInRecord(const RequestRecord& record) {
  WebRequest request;
  request.url = BytesToText(record.Slot(kUrlSlot));
  request.method = MethodIn(record.Slot(kMethodSlot));
  // This sets the optional even from an empty slot, so an empty proxy means none, not the
  // environment's.
  request.proxy = BytesToText(record.Slot(kProxySlot));
  request.headerLines = BytesToText(record.Slot(kHeaderLinesSlot));
  request.postData = record.Slot(kPostDataSlot);
  request.cookies = BytesToText(record.Slot(kCookieTextSlot));
  request.redirects = BytesToText(record.Slot(kFollowRedirectsSlot)) == BoolToText(true)
                          ? Redirects::kFollow
                          : Redirects::kRefuse;
  return request;
}

// Overwrites the URL, method and cookie text, so the request must be read out first.
void WriteResponseToRecord(RequestRecord& record, WebResponse&& response) {
  record.Slot(kBodySlot) = std::move(response.body);
  record.Slot(kCookiePairsSlot) = std::move(response.cookiePairs);
  record.Slot(kHeaderBlockSlot) = std::move(response.headerBlock);
}

RequestRecord RecordBuffer::Take() {
  RequestRecord taken = std::move(record_);
  // Moved-from slots have unspecified content; a fresh record makes them empty.
  record_ = RequestRecord();
  return taken;
}

}  // namespace velkaro
