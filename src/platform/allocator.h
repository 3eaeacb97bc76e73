// Allocator settings for a program that handles one large page after
// another.
#pragma once

namespace velkaro {

// Keeps up to 32 MB of freed memory for reuse instead of handing it back to
// the system after every page, and serves blocks under 32 MB from it: every
// page allocates and frees buffers of a few hundred KB, and giving them
// back and faulting them in again costs more than the download itself.
// Larger blocks still go back to the system as soon as they are freed.
void KeepFreedMemoryForReuse();

// Hands the freed memory the allocator still holds back to the system
// (glibc: malloc_trim), after work as large as a page of the body cap, so
// that the program shrinks back to its usual size.
void ReturnFreedMemory();

}  // namespace velkaro
