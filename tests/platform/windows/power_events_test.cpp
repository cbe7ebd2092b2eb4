#include "platform/windows/power_events.h"

#include <array>
#include <gtest/gtest.h>
#include <string>

namespace tolvex::platform {
namespace {

TEST(WindowsPowerEvents, SuspendAndTheFourResumeNotificationsOnly) {
    struct Case {
        unsigned message;
        std::uintptr_t wparam;
        std::optional<PowerEvent> event;
    };
    static constexpr std::array kCases{
        Case{kPowerBroadcast, 6, PowerEvent::Resumed},
        Case{kPowerBroadcast, 7, PowerEvent::Resumed},
        Case{kPowerBroadcast, 8, PowerEvent::Resumed},
        Case{kPowerBroadcast, 18, PowerEvent::Resumed},
        Case{kPowerBroadcast, 4, PowerEvent::AboutToSleep},
        Case{kPowerBroadcast, 10, std::nullopt},
        Case{kPowerBroadcast, 0, std::nullopt},
        Case{0x0010, 18, std::nullopt},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::to_string(c.message) + "/" + std::to_string(c.wparam));
        EXPECT_EQ(power_event(c.message, c.wparam), c.event);
    }
}

} // namespace
} // namespace tolvex::platform
