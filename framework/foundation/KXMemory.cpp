#include "KXMemory.h"

#include "KXLogger.h"

#include <cstdlib>
#include <cstring>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

void memoryLogFailure(std::size_t size) {
  LogString("Allocation failed for %lu bytes.", static_cast<unsigned long>(size));
  LogBacktrace();
}

}  // namespace

void* AllocateMemory(std::size_t size) {
  void* block = std::malloc(size);
  if (!block) memoryLogFailure(size);
  return block;
}

void* AllocateAndClearMemory(std::size_t size) {
  void* block = std::calloc(1, size);
  if (!block) memoryLogFailure(size);
  return block;
}

std::uint8_t* GetKXThreadStorage() {
  thread_local std::uint8_t storage[4] = {0, 0, 0, 0};
  return storage;
}

void KeepLargeBlocksOutOfArenas() {
#if defined(__GLIBC__)
  // A fixed threshold also stops the allocator raising it each time such a block is freed, which
  // would put the next ones of that size back into the arenas.
  mallopt(M_MMAP_THRESHOLD, 4 << 20);
#endif
}
