#include "platform/thread.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <windows.h>

// In kernel32 since Windows 10 1607; the mingw-w64 headers of this toolchain do not declare it.
extern "C" HRESULT WINAPI GetThreadDescription(HANDLE thread, PWSTR* description);

namespace tolvex::platform {
namespace {

TEST(WindowsThread, RunsTheBodyOnANamedThreadWithTheStackAskedFor) {
    ULONG_PTR low = 0, high = 0;
    std::wstring name;
    std::thread::id id;
    ASSERT_TRUE(run_on_thread(8 * 1024 * 1024, "tolvex-context-build", [&] {
        GetCurrentThreadStackLimits(&low, &high);
        wchar_t* description = nullptr;
        if (SUCCEEDED(GetThreadDescription(GetCurrentThread(), &description)) && description)
            name = description;
        LocalFree(description);
        id = std::this_thread::get_id();
    }));
    EXPECT_GE(high - low, 8u * 1024 * 1024);
    EXPECT_EQ(name, L"tolvex-context-build");
    EXPECT_TRUE(id != std::this_thread::get_id());
}

TEST(WindowsThread, FailureInsideComesBackToTheCaller) {
    EXPECT_THROW((void)run_on_thread(1 << 20, "t", [] { throw std::logic_error("broken"); }),
                 std::logic_error);
}

} // namespace
} // namespace tolvex::platform
