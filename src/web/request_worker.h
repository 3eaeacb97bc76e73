// The request worker: carries out one HTTP exchange from a typed request
// (web_request.h), on its own thread, over libcurl; and the same for a
// request record (request_record.h), converted at the edge.
//
// It builds the header text (request_headers.h), sends the request
// (HTTP/1.1, GET or POST, through the request's proxy or the environment's
// as proxy_address.h says, TLS verified, also to an https proxy, at most 20
// redirects and only to http or https when allowed),
// reads the body to its end, and gives back the body, the received cookie
// pairs, the final response's whole header block and how the exchange
// ended (fetch_outcome.h). A proxy that cannot be reached, asks for
// credentials (407) or will not open the way fails the exchange for that
// reason, never as the host's answer. The URL is taken apart by libcurl's parser
// (url_parts.h): user information is never sent, and a URL it refuses
// fails as a bad URL. The body is read up to kBodyCapBytes; past that the
// exchange ends as a failed one, keeping what arrived. A request that
// starts on https follows redirects to https only. Cookies live in the
// process's in-memory store; a request that brings its own cookie text
// neither sends nor takes the store's, and the cookies it receives join the
// store as libcurl's cookie engine judges them, under the host that sent
// them.
#pragma once

#include <cstddef>

#include "platform/worker.h"
#include "web/request_record.h"
#include "web/web_request.h"

namespace velkaro {

// The most body bytes one exchange reads: 256 MiB.
inline constexpr std::size_t kBodyCapBytes = std::size_t{256} << 20;

// Runs the exchange and gives its results and how it ended; stops early
// when `state` asks it to, and then what it gives is to be thrown away.
// With a time limit, an exchange still running when it passes ends as
// kTimedOut.
[[nodiscard]] WebResponse PerformRequest(const WebRequest& request, const WorkerState& state);

// Runs the exchange of the buffer's record and writes back its results and
// how it ended; stops early when `state` asks it to. A worker asked to stop
// writes nothing back: the buffer keeps the request and its outcome.
void RequestWorker(RecordBuffer& buffer, const WorkerState& state);

// For tests only: later exchanges read at most `bytes` of body; 0 goes back
// to kBodyCapBytes.
void SetBodyCapForTests(std::size_t bytes);

}  // namespace velkaro
