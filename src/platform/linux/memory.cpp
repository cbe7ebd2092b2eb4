#include "platform/memory.h"

#include <malloc.h>
#include <mutex>
#include <thread>

namespace tolvex::platform {

void share_allocator_heaps() {
    // By default glibc makes up to eight heaps per processor. It settles the limit once it has
    // made eight, so this is called before the threads of a burst start.
    const unsigned processors = std::thread::hardware_concurrency();
    mallopt(M_ARENA_MAX, processors > 0 ? static_cast<int>(processors) : 1);
}

void release_free_memory() {
    // One at a time: the first call sets glibc's allocator up lazily, which two threads must not do
    // at once. Under AddressSanitizer, whose allocator stands in for glibc's, nothing else sets it
    // up first. A second call at the same time would only walk the heaps the first has trimmed.
    static std::mutex one_at_a_time;
    std::lock_guard lock(one_at_a_time);
    // Also returns the free pages inside each heap, not only those at the end of the first one.
    malloc_trim(0);
}

} // namespace tolvex::platform
