#pragma once
// Autostart at logon: the logon task `TolvexVpnAutostart` (a scheduled task with the highest run
// level on Windows), plus the older registration, the value "Tolvex" under the current user's Run
// key, which still counts while the task query does not succeed and is migrated to the task.
// No state of its own: the task and the Run value are the state. Runs on the UI thread (the two
// commands, the setup hook's migration, the first launch); each call blocks until the tool is done.

#include "base/result.h"
#include "platform/registry.h"
#include "platform/scheduler.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

namespace tolvex {

inline constexpr std::string_view kAutostartTask = "TolvexVpnAutostart";
inline constexpr std::string_view kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr std::string_view kRunValue = "Tolvex";

class Autostart {
public:
    using ExeLookup = std::function<Result<std::filesystem::path>()>;
    using LogLine = std::function<void(std::string_view)>;

    // `log` receives the bootstrap lines.
    Autostart(std::shared_ptr<platform::TaskScheduler> scheduler,
              std::shared_ptr<platform::UserRegistry> registry, ExeLookup current_exe, LogLine log);

    // The system's task scheduler and registry, the running executable and the bootstrap log.
    static Autostart for_system();

    bool query_run_value();
    void delete_run_value();
    // Deletes any task of the name, then creates it for the running executable.
    Result<void> create_autostart_task();
    // A lone Run value becomes the task; the value is deleted only once the task exists.
    void migrate_autostart();

    // Bodies of the commands `autostart_enabled` and `autostart_set`.
    bool autostart_enabled();
    Result<void> autostart_set(bool enable);

private:
    bool task_exists();

    std::shared_ptr<platform::TaskScheduler> scheduler_;
    std::shared_ptr<platform::UserRegistry> registry_;
    ExeLookup current_exe_;
    LogLine log_;
};

} // namespace tolvex
