#pragma once
// The setup hook: run once on the UI thread when the event loop is ready. It creates every
// configured window with its web-view profile in the user's folder, builds the tray, installs the
// wake-from-sleep hook and migrates an older autostart registration, leaving a bootstrap line at
// each step so that a start that never shows a window can be followed afterwards.

#include "base/result.h"
#include "platform/profile.h"

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace tolvex::shell {

class Shell;

struct SetupSteps {
    std::function<void(const std::string&)> bootstrap_log;
    // The web view's profile folder for the identifier.
    std::function<platform::ProfileFolder(std::string_view identifier)> data_directory;
    std::function<Result<void>(Shell&)> build_tray;
    // Fails with an error text; the program then runs without reconnecting after sleep.
    std::function<Result<void>(Shell&)> install_resume_handler;
    std::function<void()> migrate_autostart;
};

// The setup sequence; an error ends the setup (the caller treats it as fatal).
Result<void> run_setup(Shell& shell, const SetupSteps& steps);

} // namespace tolvex::shell
