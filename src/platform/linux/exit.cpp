#include "platform/exit.h"

#include <cstdio>
#include <cstdlib>

namespace tolvex::platform {

void end_process(int code) {
    std::fflush(nullptr);
    std::_Exit(code);
}

} // namespace tolvex::platform
