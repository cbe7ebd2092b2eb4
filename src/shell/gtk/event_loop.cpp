// The program's event loop on GTK.
#include "shell/event_loop.h"

#include "platform/exit.h"
#include "platform/fs.h"
#include "platform/restart.h"
#include "shell/gtk/gtk_toolkit.h"
#include "shell/updater.h"

#include <optional>

namespace tolvex::shell {

void run_event_loop(AppHandle app, const AppContext& context, CommandHandler handler, EventLoopHooks hooks,
                    EventLoopOptions options) {
    // The program file as it is at start: a restart after an update starts the new file, not the
    // replaced one that the running process goes on naming.
    const auto exe = platform::current_exe();
    const std::filesystem::path program = exe ? *exe : std::filesystem::path();
    std::optional<AutomationInfo> automation;
    if (options.automation)
        automation = AutomationInfo{context.package.name, context.package.version};
    auto toolkit = GtkToolkit::create(context.default_icon, std::move(automation));
    if (!toolkit.ok()) {
        if (hooks.on_fatal)
            hooks.on_fatal(toolkit.error());
        platform::end_process(101);
    }
    auto shell = Shell::create(app, context, **toolkit, std::move(handler));
    shell->set_native_post((*toolkit)->native_post());
    auto extra = hooks.add_facilities;
    hooks.add_facilities = [&](Shell& s) {
        add_updater_facilities(
            s, std::make_shared<Updater>(context.config.updater, context.package.version, program));
        if (extra)
            extra(s);
    };
    const int code = run_shell(*shell, **toolkit, hooks);
    if (shell->restart_requested()) {
        platform::restart_program(program);
        if (hooks.on_fatal)
            hooks.on_fatal("restart failed");
        platform::end_process(101);
    }
    platform::end_process(code);
}

} // namespace tolvex::shell
