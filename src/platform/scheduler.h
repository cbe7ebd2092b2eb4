#pragma once
// The logon task of the operating system (Windows: a scheduled task through schtasks, at logon
// with the highest run level; Linux: the user's XDG autostart entry). Each call blocks until the
// work is done, on Windows at most the tool's time limit; any thread, one call at a time per task.

#include "base/result.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tolvex::platform {

// How long a system tool of Windows (schtasks, taskkill, pnputil) may run before it is ended and
// its step fails as when the tool cannot run.
inline constexpr std::chrono::seconds kToolTimeLimit{30};

// A finished run of the tool: exit code 0 means success (for the query: the task exists).
struct ToolRun {
    std::uint32_t exit_code = 0;
    std::string std_out;
    std::string std_err;
};

class TaskScheduler {
public:
    virtual ~TaskScheduler() = default;
    // Each answers the finished run, or the display text of a failure to start or wait for it.
    virtual Result<ToolRun> query(std::string_view task) = 0;
    virtual Result<ToolRun> remove(std::string_view task) = 0;
    // Replaces any task of that name with one that runs the program at logon.
    virtual Result<ToolRun> create(std::string_view task, std::string_view program_path) = 0;
};

// Windows: each schtasks run is ended after `time_limit`; Linux's entries are files, no tool runs.
std::shared_ptr<TaskScheduler> system_task_scheduler(std::chrono::milliseconds time_limit = kToolTimeLimit);

} // namespace tolvex::platform
