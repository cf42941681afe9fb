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

// Pictures, and the tables made from them, take megabytes each and are made and freed on worker
// threads, each of which allocates from an arena of its own. The allocator keeps what such an
// arena once held for later use, out of reach of trimming, so a program that has rendered a
// folder of photos (the look-alike finder, a run of thumbnails) would go on holding hundreds of
// megabytes it no longer uses. Called once at start: from then on every block of a few megabytes
// or more is a mapping of its own, given back to the system the moment it is freed.
void KeepLargeBlocksOutOfArenas();
