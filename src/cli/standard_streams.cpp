#include "cli/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace velkaro {
namespace {

bool outputWasClosed = false;

bool IsClosed(int fd) {
  return fcntl(fd, F_GETFD) == -1 && errno == EBADF;
}

}  // namespace

void TakeClosedStandardStreams() {
  outputWasClosed = IsClosed(STDOUT_FILENO);
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (!IsClosed(fd)) continue;
    // open() takes the lowest free descriptor: this one, as the lower ones are open.
    const int taken = open("/dev/null", O_RDONLY);
    if (taken != fd && taken >= 0) close(taken);
  }
}

bool StandardOutputWasClosed() {
  return outputWasClosed;
}

}  // namespace velkaro
