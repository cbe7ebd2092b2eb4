#include "platform/memory.h"

#include <malloc.h>

namespace tolvex::platform {

void share_allocator_heaps() {
    // The C runtime allocates from the process heap, which all threads already share.
}

void release_free_memory() {
    _heapmin();
}

} // namespace tolvex::platform
