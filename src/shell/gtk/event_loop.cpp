// The program's event loop on GTK.
#include "shell/event_loop.h"

#include "platform/webkit_allocator.h"
#include "shell/gtk/gtk_toolkit.h"

#include <optional>

namespace tolvex::shell {

void prepare_process() {
    // WebKit in this process has read the setting already; its web processes inherit it.
    platform::use_system_allocator_in_webkit();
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
