#include "platform/paths.h"

#include "platform/linux/xdg.h"

#include <cstdlib>
#include <string>
#include <system_error>
#include <unistd.h>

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
    // engine files live in the process's temporary folder too: in a folder of the user's own
    // there (prepare_machine_temp), so that no file another account leaves at one of their
    // names in the shared folder can stop a connect.
    paths.machine_temp = temp / ("tolvex-" + std::to_string(::geteuid()));
    paths.local_app_data = linux_xdg::data_home();
    paths.desktop = env_or("XDG_DESKTOP_DIR", home / "Desktop");
    paths.exe_dir = ec ? std::filesystem::current_path() : exe.parent_path();
    paths.resources = paths.exe_dir / "resources";
    return paths;
}

} // namespace tolvex::platform
