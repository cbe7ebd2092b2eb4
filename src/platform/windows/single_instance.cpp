#include "platform/single_instance.h"

#include "platform/windows/instance.h"
#include "platform/windows/os_error.h"
#include "platform/windows/utf16.h"

#include <string>
#include <system_error>
#include <thread>
#include <windows.h>

namespace tolvex::platform {
namespace {

// The mutex this process owns while it holds the place; a mutex belongs to the thread that took
// it, and start-up's thread lives as long as the process.
HANDLE held_mutex = nullptr;

class WindowsHold final : public InstanceHold {
public:
    explicit WindowsHold(HANDLE show) : show_(show) {}

    Result<void> serve(std::function<bool()> on_show) override {
        try {
            // The event stays set until a wait takes it: a start that asked before this call is
            // answered too.
            std::thread([show = show_, on_show = std::move(on_show)] {
                // The event carries no answer back: a start that asked has ended already.
                while (WaitForSingleObject(show, INFINITE) == WAIT_OBJECT_0)
                    (void)on_show();
            }).detach();
        } catch (const std::system_error& e) {
            return Err(e.what());
        }
        return {};
    }

private:
    HANDLE show_; // open for the life of the process
};

} // namespace

Result<InstanceClaim> claim_instance(std::string_view identifier, const std::filesystem::path&) {
    const std::wstring name = L"Local\\" + widen(identifier);
    // The event first, by every start: whenever the mutex has an owner, its event exists.
    const HANDLE show = CreateEventW(nullptr, FALSE, FALSE, (name + L".show").c_str());
    if (!show)
        return Err(win32_error_text(GetLastError()));
    const HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
    if (!mutex) {
        const DWORD failure = GetLastError();
        CloseHandle(show);
        return Err(win32_error_text(failure));
    }
    // Abandoned: its owner ended without giving it up, as a killed copy does.
    const DWORD taken = WaitForSingleObject(mutex, 0);
    if (taken == WAIT_OBJECT_0 || taken == WAIT_ABANDONED) {
        held_mutex = mutex;
        return InstanceClaim{std::make_unique<WindowsHold>(show), false};
    }
    const DWORD failure = taken == WAIT_FAILED ? GetLastError() : ERROR_SUCCESS;
    CloseHandle(mutex);
    if (failure != ERROR_SUCCESS) {
        CloseHandle(show);
        return Err(win32_error_text(failure));
    }
    const bool asked = SetEvent(show) != FALSE;
    CloseHandle(show);
    return InstanceClaim{nullptr, asked};
}

namespace windows_instance {

void give_up() {
    if (!held_mutex)
        return;
    ReleaseMutex(held_mutex);
    CloseHandle(held_mutex);
    held_mutex = nullptr;
}

} // namespace windows_instance

} // namespace tolvex::platform
