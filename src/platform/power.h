#pragma once
// The operating system's power notifications for the main window, delivered on the UI thread
// as the window messages Windows uses: WM_POWERBROADCAST (0x0218) with the PBT_* event as wParam.
// Windows: the window is subclassed; every message reaches the handler (which only looks at
// WM_POWERBROADCAST) and is then passed on to the previous window procedure.
// Linux: logind's PrepareForSleep signal on the system bus, PBT_APMSUSPEND (4) before the
// sleep and PBT_APMRESUMEAUTOMATIC (18) after it, dispatched by the main context of the thread
// that installed the watch (the UI thread's, when the shell's setup installs it).

#include "base/result.h"

#include <cstdint>
#include <functional>

namespace tolvex::platform {

// HWND on Windows, the toolkit's window elsewhere.
using NativeWindow = void*;

inline constexpr unsigned kPowerBroadcast = 0x0218;
inline constexpr std::uintptr_t kPowerSuspend = 4;
inline constexpr std::uintptr_t kPowerStatusChange = 10;
inline constexpr std::uintptr_t kResumeCritical = 6;
inline constexpr std::uintptr_t kResumeSuspend = 7;
inline constexpr std::uintptr_t kResumeStandby = 8;
inline constexpr std::uintptr_t kResumeAutomatic = 18;

using WindowMessageHandler = std::function<void(unsigned message, std::uintptr_t wparam)>;

// Installs the watch once per window; the platform's error text when it cannot.
Result<void> watch_power_events(NativeWindow window, WindowMessageHandler handler);

} // namespace tolvex::platform
