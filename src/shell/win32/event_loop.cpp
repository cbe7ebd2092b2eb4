// The program's event loop on Windows.
#include "shell/event_loop.h"

#include "shell/win32/web_view.h"
#include "shell/win32/win32_toolkit.h"

namespace tolvex::shell {

// The web view's runtime runs in processes of its own, with nothing to settle in this one first.
void prepare_process() {}

// Automation drives a WebKit web view, which the Windows build does not have: the option changes
// nothing.
void run_event_loop(AppHandle app, const AppContext& context, CommandHandler handler, EventLoopHooks hooks,
                    EventLoopOptions) {
    auto toolkit = Win32Toolkit::create(context.default_icon);
    if (!toolkit.ok())
        end_fatally(hooks, toolkit.error());
    // A window that cannot show its page ends the program: once the failure is recorded, the user
    // is told what is missing, so that the program never just disappears.
    Win32Toolkit* made = toolkit->get();
    hooks.on_fatal = [record = std::move(hooks.on_fatal), made](const std::string& failure,
                                                                std::source_location where) {
        if (record)
            record(failure, where);
        if (const auto& notice = made->start_failure_notice())
            MessageBoxW(nullptr, notice->c_str(), kStartFailureTitle,
                        MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
    };
    serve_program(app, context, **toolkit, std::string(kWebViewNativePost), std::move(handler),
                  std::move(hooks));
}

platform::NativeWindow native_window(Shell& shell, std::string_view label) {
    auto* win32 = dynamic_cast<Win32Toolkit*>(&shell.toolkit());
    return win32 ? win32->native_window(label) : nullptr;
}

} // namespace tolvex::shell
