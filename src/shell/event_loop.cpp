#include "shell/event_loop.h"

namespace tolvex::shell {

int run_shell(Shell& shell, Toolkit& toolkit, const EventLoopHooks& hooks) {
    shell.set_tray_handlers(hooks.tray);
    add_standard_facilities(shell);
    if (hooks.add_facilities)
        hooks.add_facilities(shell);
    toolkit.post([&] {
        if (!hooks.setup)
            return;
        auto ready = hooks.setup(shell);
        if (!ready.ok()) {
            if (hooks.on_fatal)
                hooks.on_fatal("setup failed: " + ready.error());
            shell.exit(101);
        }
    });
    const int code = toolkit.run();
    if (hooks.on_exit)
        hooks.on_exit(shell);
    return code;
}

} // namespace tolvex::shell
