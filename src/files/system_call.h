// Small helpers for the file writer's system calls: a call retried while a
// signal interrupts it, and an error number as the system words it.
#pragma once

#include <QString>
#include <cerrno>
#include <cstring>

namespace velkaro {

// Runs `call` again while it fails with EINTR; what it last returned.
template <typename Call>
auto Retried(Call call) {
  decltype(call()) result;
  do result = call();
  while (result == -1 && errno == EINTR);
  return result;
}

// The system's words for `error` ("No space left on device").
inline QString ReasonOf(int error) {
  return QString::fromLocal8Bit(std::strerror(error));
}

}  // namespace velkaro
