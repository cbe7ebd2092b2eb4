#pragma once
// The window messages of Windows' power notifications and the program's events they stand for.
// Free of Windows headers, so that the translation is tested on every platform.

#include "platform/power.h"

#include <cstdint>
#include <optional>

namespace tolvex::platform {

inline constexpr unsigned kPowerBroadcast = 0x0218; // WM_POWERBROADCAST
inline constexpr std::uintptr_t kPowerSuspend = 4;  // PBT_APMSUSPEND
inline constexpr std::uintptr_t kResumeCritical = 6;
inline constexpr std::uintptr_t kResumeSuspend = 7;
inline constexpr std::uintptr_t kResumeStandby = 8;
inline constexpr std::uintptr_t kResumeAutomatic = 18;

// WM_POWERBROADCAST with PBT_APMSUSPEND is about to sleep; with one of the four resume events
// (critical, suspend, standby, automatic) it has resumed. Every other message and event is none.
inline std::optional<PowerEvent> power_event(unsigned message, std::uintptr_t wparam) {
    if (message != kPowerBroadcast)
        return std::nullopt;
    if (wparam == kPowerSuspend)
        return PowerEvent::AboutToSleep;
    if (wparam == kResumeCritical || wparam == kResumeSuspend || wparam == kResumeStandby ||
        wparam == kResumeAutomatic)
        return PowerEvent::Resumed;
    return std::nullopt;
}

} // namespace tolvex::platform
