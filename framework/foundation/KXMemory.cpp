#include "KXMemory.h"

#include "KXLogger.h"

#include <cstdlib>
#include <cstring>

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
