// Standard input, output and error that the program was started without.
// A descriptor from 0 to 2 left closed would go to the next file the
// program opens (an event descriptor, a connection), and names or progress
// would be written into it; each is taken by /dev/null, read only, instead.
#pragma once

namespace velkaro {

// Fills every closed descriptor from 0 to 2 as above; call before anything
// opens a file. Remembers which of them were closed.
void TakeClosedStandardStreams();

// Whether standard output was closed when TakeClosedStandardStreams ran.
[[nodiscard]] bool StandardOutputWasClosed();

}  // namespace velkaro
