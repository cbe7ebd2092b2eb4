#pragma once
// Child processes on Windows. Each child inherits exactly the handles meant for it (its standard
// handles), whatever else of the program is inheritable at that moment: a handle another thread
// is about to hand its own child never leaks into this one, where it would keep that child's
// pipe open. The system's tools run to their end within a time limit. Windows only; any thread.

#include "base/result.h"
#include "platform/scheduler.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>
#include <windows.h>

namespace tolvex::platform {

class UniqueHandle {
public:
    explicit UniqueHandle(HANDLE handle = nullptr) : handle_(handle) {}
    ~UniqueHandle() { reset(); }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    HANDLE get() const { return handle_; }
    HANDLE* out() { return &handle_; }
    bool valid() const { return handle_ && handle_ != INVALID_HANDLE_VALUE; }
    void reset() {
        if (valid())
            CloseHandle(handle_);
        handle_ = nullptr;
    }

private:
    HANDLE handle_;
};

// A child's standard handles; a null one is not passed. Each must be inheritable.
struct StandardHandles {
    HANDLE input = nullptr;
    HANDLE output = nullptr;
    HANDLE error = nullptr;
};

// The system folder ("C:\Windows\System32" when the system cannot say).
std::string system_folder();

// Starts `program` with the command line of `argv` (its own name first) and the creation flags,
// inheriting `handles` and nothing else. The caller closes the handles it answers; the failure's
// display text.
Result<PROCESS_INFORMATION> start_child(const std::filesystem::path& program,
                                        const std::vector<std::string>& argv, DWORD flags,
                                        const StandardHandles& handles);

// Runs a system tool by its full path (argv[0]) without a console window: standard input is the
// null device, and both outputs are read as they come, so that neither pipe fills up and stalls
// the tool. A tool still running after `time_limit` is ended and logged, and the run fails as one
// that could not start.
Result<ToolRun> run_tool(const std::vector<std::string>& argv,
                         std::chrono::milliseconds time_limit = kToolTimeLimit);

} // namespace tolvex::platform
