// Keeping a proxy's password out of the process list: the argument of
// --proxy is overwritten in the program's own argument memory, which `ps`
// and /proc/PID/cmdline show, once the arguments have been read.
#pragma once

namespace velkaro {

// Overwrites with '*' the "user:password@" of the URL after every
// "--proxy" or in every "--proxy=URL" of `argv`; the rest stays as it is.
void HideProxyCredentials(int argc, char** argv);

}  // namespace velkaro
