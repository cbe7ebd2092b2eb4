#pragma once
// The C library's allocator under threads that come and go in bursts. Process-wide; any thread
// may call.

namespace tolvex::platform {

// Keeps the allocator to one heap per processor. Where it gives a thread that meets contention
// a heap of its own, the heaps made during a burst hold their free memory for good after it.
void share_allocator_heaps();

// Hands the free memory the allocator holds back to the system.
void release_free_memory();

} // namespace tolvex::platform
