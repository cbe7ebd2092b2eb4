#include "platform/exit.h"

#include <cstdio>
#include <cstdlib>
#include <windows.h>

namespace tolvex::platform {

void end_process(int code) {
    std::fflush(nullptr);
    // The C runtime's _Exit goes through ExitProcess, which detaches every loaded library while
    // the threads it stopped may have held their locks; TerminateProcess ends them all alike.
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
    std::_Exit(code); // not reached: TerminateProcess of this process does not return
}

} // namespace tolvex::platform
