#include "shell/setup.h"

#include "base/io_error.h"
#include "base/logging.h"
#include "shell/shell.h"

#include <system_error>
#include <unistd.h>

namespace tolvex::shell {
namespace {

// Creates the folder and, when it belongs to another account, hands the new folders over to it.
std::error_code create_profile_folder(const ProfileFolder& folder) {
    std::vector<std::filesystem::path> created;
    std::error_code ec;
    for (auto p = folder.path; !p.empty() && !std::filesystem::exists(p, ec); p = p.parent_path()) {
        created.push_back(p);
        if (p == p.parent_path())
            break;
    }
    std::filesystem::create_directories(folder.path, ec);
    if (ec)
        return ec;
    if (folder.owner)
        for (const auto& p : created)
            if (chown(p.c_str(), folder.owner->uid, folder.owner->gid) != 0)
                return std::error_code(errno, std::generic_category());
    return {};
}

} // namespace

Result<void> run_setup(Shell& shell, const SetupSteps& steps) {
    const auto& log = steps.bootstrap_log;
    log("setup: start");
    const auto& windows = shell.context().config.windows;
    for (std::size_t index = 0; index < windows.size(); ++index) {
        const std::string prefix = "setup: window[" + std::to_string(index) + "] ";
        log(prefix + "from_config");
        const WindowConfig& entry = windows[index];
        const ProfileFolder folder = steps.data_directory(shell.context().config.identifier);
        log(prefix + "data_directory=" + folder.path.string());
        if (auto ec = create_profile_folder(folder))
            log("setup: create_dir_all warning: " + io_error_text(ec));
        logging::info(logging::kLibTarget, "WebView2 data_directory: " + folder.path.string());
        auto built = shell.create_window(entry, folder.path);
        if (!built.ok()) {
            log("setup: WebviewWindow build error: " + built.error());
            return built;
        }
        log(prefix + "built OK");
    }
    log("setup: build_tray");
    if (auto tray = steps.build_tray(shell); !tray.ok()) {
        log("setup: build_tray error: " + tray.error());
        return tray;
    }
    if (auto hook = steps.install_resume_handler(shell); !hook.ok()) {
        logging::warn(logging::kLibTarget, "windows_power hook failed: " + hook.error());
        log("windows_power::install_resume_handler: " + hook.error());
    }
    steps.migrate_autostart();
    log("setup: OK");
    return {};
}

} // namespace tolvex::shell
