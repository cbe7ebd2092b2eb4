#include "platform/restart.h"

#include "platform/exit.h"
#include "platform/windows/instance.h"

#include <cstdio>
#include <string>
#include <windows.h>

namespace tolvex::platform {

void restart_program(const std::filesystem::path& program) {
    // The command line as this process got it, program name first, as the new process gets it.
    std::wstring command_line = GetCommandLineW();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    std::fflush(nullptr);
    // The new process must find the place free, or it would take this one for the running copy.
    windows_instance::give_up();
    if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
        return;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    end_process(0);
}

} // namespace tolvex::platform
