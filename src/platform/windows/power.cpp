#include "platform/power.h"

#include "platform/windows/power_events.h"

#include <mutex>
#include <windows.h>

namespace tolvex::platform {
namespace {

// The subclassed window's previous procedure and the handler, each copied out under the lock.
std::mutex& slots_mutex() {
    static std::mutex m;
    return m;
}
WNDPROC& previous_procedure() {
    static WNDPROC procedure = nullptr;
    return procedure;
}
PowerEventHandler& event_handler() {
    static PowerEventHandler handler;
    return handler;
}

LRESULT CALLBACK power_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    PowerEventHandler handler;
    WNDPROC previous = nullptr;
    const auto event = power_event(message, static_cast<std::uintptr_t>(wparam));
    {
        std::lock_guard lock(slots_mutex());
        if (event)
            handler = event_handler();
        previous = previous_procedure();
    }
    if (handler)
        handler(*event);
    // Every message goes on to the window's own procedure, handled power events included.
    return CallWindowProcW(previous, window, message, wparam, lparam);
}

} // namespace

Result<void> watch_power_events(NativeWindow window, PowerEventHandler handler) {
    HWND hwnd = static_cast<HWND>(window);
    const auto current = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(hwnd, GWLP_WNDPROC));
    std::lock_guard lock(slots_mutex());
    event_handler() = std::move(handler);
    // Installed already: saving ourselves as the previous procedure would loop forever.
    if (current == power_window_proc)
        return {};
    previous_procedure() = current;
    SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(power_window_proc));
    return {};
}

} // namespace tolvex::platform
