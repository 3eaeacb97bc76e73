// Keeping passwords out of the process list: the user information of the
// proxy's URL (--proxy) and of a PostgreSQL address (--db) is overwritten
// in the program's own argument memory, which `ps` and /proc/PID/cmdline
// show to every user of the machine, once the arguments have been read.
#pragma once

namespace velkaro {

// Overwrites with '*' the "user:password@" of the URL after every "--proxy"
// or "--db", or in every "--proxy=URL" or "--db=URL", of `argv`; the rest
// stays as it is. A --db that is a file's path is left alone.
void HideCredentials(int argc, char** argv);

}  // namespace velkaro
