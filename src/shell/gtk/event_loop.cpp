// The program's event loop on GTK.
#include "shell/event_loop.h"

#include "platform/restart.h"
#include "shell/gtk/gtk_toolkit.h"

#include <optional>

namespace tolvex::shell {

void prepare_process() {
    // WebKit's own allocator keeps a thread in each of its processes that wakes ten times a second
    // for a while after any memory is freed, so a page that talks to the program every few seconds
    // never lets it rest: idle in the tray, that was nearly half of what the program and its web
    // process woke for. The system allocator has no such thread. WebKit reads the setting at its
    // first allocation, which comes before main, so the program starts itself once more with it;
    // its web processes inherit it. A value the user set stands.
    platform::restart_with_environment("Malloc", "1");
}

void run_event_loop(AppHandle app, const AppContext& context, CommandHandler handler, EventLoopHooks hooks,
                    EventLoopOptions options) {
    std::optional<AutomationInfo> automation;
    if (options.automation)
        automation = AutomationInfo{context.package.name, context.package.version};
    auto toolkit = GtkToolkit::create(context.default_icon, std::move(automation));
    if (!toolkit.ok())
        end_fatally(hooks, toolkit.error());
    serve_program(app, context, **toolkit, (*toolkit)->native_post(), std::move(handler), std::move(hooks));
}

platform::NativeWindow native_window(Shell& shell, std::string_view label) {
    auto* gtk = dynamic_cast<GtkToolkit*>(&shell.toolkit());
    return gtk ? gtk->native_window(label) : nullptr;
}

} // namespace tolvex::shell
