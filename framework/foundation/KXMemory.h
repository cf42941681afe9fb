#pragma once

#include <cstddef>
#include <cstdint>

// Plain memory blocks for engine records and other plain records. Both answer null when the
// block can't be had, after logging "Allocation failed for <size> bytes." and the call stack;
// every caller checks. Blocks are released with std::free by whoever owns them.
void* AllocateMemory(std::size_t size);
void* AllocateAndClearMemory(std::size_t size);

// The calling thread's 4-byte scratch block, zero when made, living as long as the thread.
// Byte 0 is the image focus flag; the other bytes are free.
std::uint8_t* GetKXThreadStorage();
