#include "platform/paths.h"

#include "platform/linux/own_file.h"
#include "platform/linux/xdg.h"

#include <cstdlib>
#include <string>
#include <system_error>

namespace tolvex::platform {
namespace {

std::filesystem::path env_or(const char* name, const std::filesystem::path& fallback) {
    const char* value = std::getenv(name);
    return (value && *value) ? std::filesystem::path(value) : fallback;
}

} // namespace

Paths resolve_paths(std::string_view identifier) {
    const std::filesystem::path home = linux_xdg::home();
    const std::filesystem::path temp = env_or("TMPDIR", "/tmp");
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    Paths paths;
    paths.app_data = linux_xdg::config_home() / std::string(identifier);
    paths.temp = temp;
    // Linux has no separate machine-wide temporary folder that a test could isolate, so the
    // engine files live in a folder of the user's own (linux_files::own_place), so that no file
    // another account leaves at one of their names in a shared folder can stop a connect.
    paths.machine_temp = linux_files::own_place("tolvex", temp);
    // The logs' names are fixed too: in a shared temporary folder another account could take them.
    paths.logs = linux_files::others_may_make_names(temp) ? paths.machine_temp : temp;
    paths.local_app_data = linux_xdg::data_home();
    paths.desktop = env_or("XDG_DESKTOP_DIR", home / "Desktop");
    paths.exe_dir = ec ? std::filesystem::current_path() : exe.parent_path();
    paths.resources = paths.exe_dir / "resources";
    return paths;
}

} // namespace tolvex::platform
