#include "platform/webkit_allocator.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

// WebKit's library reads its allocator setting in its initializer, before main. The only code of
// the program's own that runs earlier, its pre-initializers, runs before glibc's initializer,
// which then sets the environment to the block the process was started with: what they set is
// lost. So the program answers the setting itself: the other libraries' getenv resolves to this
// one, which reads the environment as glibc's does and answers the setting where the environment
// has none.
extern "C" char* getenv(const char* name) noexcept {
    const std::size_t length = std::strlen(name);
    if (environ && length > 0)
        for (char** entry = environ; *entry; ++entry)
            if (std::strncmp(*entry, name, length) == 0 && (*entry)[length] == '=')
                return *entry + length + 1;
    if (std::strcmp(name, tolvex::platform::kWebKitAllocatorSetting) == 0)
        return const_cast<char*>(tolvex::platform::kWebKitSystemAllocator);
    return nullptr;
}

namespace tolvex::platform {

void use_system_allocator_in_webkit() {
    setenv(kWebKitAllocatorSetting, kWebKitSystemAllocator, 0);
}

} // namespace tolvex::platform
