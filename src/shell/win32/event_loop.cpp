// The program's event loop on Windows.
#include "shell/event_loop.h"

#include "shell/win32/win32_toolkit.h"

namespace tolvex::shell {

// Automation drives a web view, which the Windows build does not have: the option changes nothing.
void run_event_loop(AppHandle app, const AppContext& context, CommandHandler handler, EventLoopHooks hooks,
                    EventLoopOptions) {
    auto toolkit = Win32Toolkit::create(context.default_icon);
    if (!toolkit.ok())
        end_fatally(hooks, toolkit.error());
    serve_program(app, context, **toolkit, {}, std::move(handler), std::move(hooks));
}

platform::NativeWindow native_window(Shell& shell, std::string_view label) {
    auto* win32 = dynamic_cast<Win32Toolkit*>(&shell.toolkit());
    return win32 ? win32->native_window(label) : nullptr;
}

} // namespace tolvex::shell
