/*
 * Adjusts when glibc's malloc gives freed memory back, for the whole process.
 */
#include "platform/allocator.h"

#include <malloc.h>

namespace velkaro {

void KeepFreedMemoryForReuse() {
  constexpr int kKeep = 32 << 20;
  mallopt(M_TRIM_THRESHOLD, kKeep);
  mallopt(M_MMAP_THRESHOLD, kKeep);
}

void ReturnFreedMemory() {
  malloc_trim(0);
}

}  // namespace velkaro
