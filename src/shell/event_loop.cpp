#include "shell/event_loop.h"

#include "platform/exit.h"
#include "platform/fs.h"
#include "platform/restart.h"
#include "shell/update/updater.h"

namespace tolvex::shell {

void end_fatally(const EventLoopHooks& hooks, const std::string& failure, std::source_location where) {
    if (hooks.on_fatal)
        hooks.on_fatal(failure, where);
    platform::end_process(101);
}

int run_shell(Shell& shell, Toolkit& toolkit, const EventLoopHooks& hooks) {
    shell.set_tray_handlers(hooks.tray);
    add_standard_facilities(shell);
    if (hooks.add_facilities)
        hooks.add_facilities(shell);
    toolkit.post([&] {
        if (!hooks.setup)
            return;
        // Fatal, as any failure of the UI thread is: the process ends at once, and the final exit
        // event, which only the end of the loop delivers, never runs.
        if (auto ready = hooks.setup(shell); !ready.ok())
            end_fatally(hooks, "setup failed: " + ready.error());
    });
    shell.set_exit_handler([&] {
        if (hooks.on_exit)
            hooks.on_exit(shell);
    });
    const int code = toolkit.run();
    shell.run_exit_handler();
    return code;
}

void serve_program(AppHandle app, const AppContext& context, Toolkit& toolkit, const std::string& native_post,
                   CommandHandler handler, EventLoopHooks hooks) {
    // The program file as it is at start: a restart after an update starts the new file, not the
    // replaced one that the running process goes on naming.
    const auto exe = platform::current_exe();
    const std::filesystem::path program = exe ? *exe : std::filesystem::path();
    auto shell = Shell::create(app, context, toolkit, std::move(handler));
    if (!native_post.empty())
        shell->set_native_post(native_post);
    auto extra = hooks.add_facilities;
    hooks.add_facilities = [&](Shell& s) {
        add_program_updater(s, program);
        if (extra)
            extra(s);
    };
    const int code = run_shell(*shell, toolkit, hooks);
    if (shell->restart_requested()) {
        platform::restart_program(program);
        end_fatally(hooks, "restart failed");
    }
    platform::end_process(code);
}

} // namespace tolvex::shell
