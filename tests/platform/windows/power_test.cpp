#include "platform/power.h"

#include <gtest/gtest.h>
#include <vector>
#include <windows.h>

namespace tolvex::platform {
namespace {

// A hidden top-level window whose own procedure records every message it sees, as the shell's
// window procedure would handle them.
class RecordingWindow {
public:
    RecordingWindow() {
        WNDCLASSW type{};
        type.lpfnWndProc = procedure;
        type.hInstance = GetModuleHandleW(nullptr);
        type.lpszClassName = L"TolvexPowerTestWindow";
        RegisterClassW(&type);
        window_ = CreateWindowExW(0, type.lpszClassName, L"power test", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                                  nullptr, nullptr, type.hInstance, nullptr);
        seen().clear();
    }
    ~RecordingWindow() { DestroyWindow(window_); }

    HWND handle() const { return window_; }
    static std::vector<std::pair<UINT, WPARAM>>& seen() {
        static std::vector<std::pair<UINT, WPARAM>> messages;
        return messages;
    }
    static constexpr LRESULT kAnswer = 0x5eed;

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        if (message == WM_POWERBROADCAST || message == WM_USER) {
            seen().emplace_back(message, wparam);
            return kAnswer;
        }
        return DefWindowProcW(window, message, wparam, lparam);
    }

    HWND window_ = nullptr;
};

TEST(WindowsPower, SubclassReportsSleepAndResumeAndTheWindowStillGetsEveryMessage) {
    RecordingWindow window;
    ASSERT_TRUE(window.handle()) << "no window: " << GetLastError();
    std::vector<PowerEvent> events;
    ASSERT_TRUE(watch_power_events(window.handle(), [&](PowerEvent e) { events.push_back(e); }).ok());

    EXPECT_EQ(SendMessageW(window.handle(), WM_POWERBROADCAST, PBT_APMSUSPEND, 0), RecordingWindow::kAnswer);
    EXPECT_EQ(SendMessageW(window.handle(), WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0),
              RecordingWindow::kAnswer);
    SendMessageW(window.handle(), WM_POWERBROADCAST, PBT_APMPOWERSTATUSCHANGE, 0);
    SendMessageW(window.handle(), WM_USER, PBT_APMRESUMEAUTOMATIC, 0);
    EXPECT_EQ(events, (std::vector<PowerEvent>{PowerEvent::AboutToSleep, PowerEvent::Resumed}));
    EXPECT_EQ(RecordingWindow::seen(),
              (std::vector<std::pair<UINT, WPARAM>>{{WM_POWERBROADCAST, PBT_APMSUSPEND},
                                                    {WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC},
                                                    {WM_POWERBROADCAST, PBT_APMPOWERSTATUSCHANGE},
                                                    {WM_USER, PBT_APMRESUMEAUTOMATIC}}));

    // A second watch replaces the handler; the window procedure is not wrapped twice.
    std::vector<PowerEvent> later;
    ASSERT_TRUE(watch_power_events(window.handle(), [&](PowerEvent e) { later.push_back(e); }).ok());
    RecordingWindow::seen().clear();
    PostMessageW(window.handle(), WM_POWERBROADCAST, PBT_APMRESUMESUSPEND, 0);
    MSG message;
    while (PeekMessageW(&message, window.handle(), 0, 0, PM_REMOVE))
        DispatchMessageW(&message);
    EXPECT_EQ(later, std::vector<PowerEvent>{PowerEvent::Resumed});
    EXPECT_EQ(events.size(), 2u);
    EXPECT_EQ(RecordingWindow::seen().size(), 1u);
}

} // namespace
} // namespace tolvex::platform
