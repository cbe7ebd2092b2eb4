#pragma once
// The operating system's sleep notifications for the main window, in the program's own terms:
// the system is about to sleep, or it has resumed. Each operating system's folder translates
// its own notification (Windows: WM_POWERBROADCAST's PBT_* events; Linux: logind's
// PrepareForSleep signal on the system bus) and delivers the events on the UI thread: Windows
// subclasses the window, and Linux dispatches the signal in the main context of the thread that
// installed the watch (the UI thread's, when the shell's setup installs it).

#include "base/result.h"

#include <functional>

namespace tolvex::platform {

// HWND on Windows, the toolkit's window elsewhere.
using NativeWindow = void*;

enum class PowerEvent { AboutToSleep, Resumed };

using PowerEventHandler = std::function<void(PowerEvent)>;

// Installs the watch once per window; the platform's error text when it cannot.
Result<void> watch_power_events(NativeWindow window, PowerEventHandler handler);

} // namespace tolvex::platform
