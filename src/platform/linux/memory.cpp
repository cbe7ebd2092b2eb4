#include "platform/memory.h"

#include <malloc.h>
#include <thread>

namespace tolvex::platform {

void share_allocator_heaps() {
    // By default glibc makes up to eight heaps per processor. It settles the limit once it has
    // made eight, so this is called before the threads of a burst start.
    const unsigned processors = std::thread::hardware_concurrency();
    mallopt(M_ARENA_MAX, processors > 0 ? static_cast<int>(processors) : 1);
}

void release_free_memory() {
    // Also returns the free pages inside each heap, not only those at the end of the first one.
    malloc_trim(0);
}

} // namespace tolvex::platform
