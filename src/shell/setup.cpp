/*
 * Runs the setup sequence in a fixed order. Each configured window is made from its configuration
 * entry and given a profile folder for the configured identifier; then the tray is built, the
 * resume hook installed, and the autostart migration run. Faults in a window or the tray end setup
 * with their error. A profile folder that cannot be created and a resume hook that fails are only
 * logged, so startup continues.
 */
#include "shell/setup.h"

#include "base/io_error.h"
#include "base/logging.h"
#include "base/path_text.h"
#include "shell/shell.h"

namespace tolvex::shell {
Result<void> run_setup(Shell& shell, const SetupSteps& steps) {
    const auto& log = steps.bootstrap_log;
    log("setup: start");
    const auto& windows = shell.context().config.windows;
    for (std::size_t index = 0; index < windows.size(); ++index) {
        const std::string prefix = "setup: window[" + std::to_string(index) + "] ";
        log(prefix + "from_config");
        auto builder = shell.window_builder(windows[index]);
        if (!builder.ok()) {
            log("setup: from_config error: " + builder.error());
            return Err(builder.error());
        }
        // The folder is asked for again for every window, always with the same identifier.
        const platform::ProfileFolder folder = steps.data_directory(shell.context().config.identifier);
        log(prefix + "data_directory=" + path_text(folder.path));
        // A folder that cannot be created is only logged; the build below still runs and reports
        // any real failure.
        if (auto ec = platform::create_profile_folder(folder))
            log("setup: create_dir_all warning: " + io_error_text(ec));
        logging::info(logging::kLibTarget, "WebView2 data_directory: " + path_text(folder.path));
        auto built = shell.build_window(std::move(builder).value(), folder.path);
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
    // A failed hook is logged twice, to the program log and to the bootstrap log, and setup goes
    // on.
    if (auto hook = steps.install_resume_handler(shell); !hook.ok()) {
        logging::warn(logging::kLibTarget, "windows_power hook failed: " + hook.error());
        log("windows_power::install_resume_handler: " + hook.error());
    }
    // This step always runs, with no result checked, and is reached only when every window and the
    // tray succeeded.
    steps.migrate_autostart();
    log("setup: OK");
    return {};
}

} // namespace tolvex::shell
