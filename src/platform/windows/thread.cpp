#include "platform/thread.h"

#include "platform/windows/utf16.h"

#include <exception>
#include <process.h>
#include <windows.h>

// In kernel32 since Windows 10 1607; the mingw-w64 headers of this toolchain do not declare it.
extern "C" HRESULT WINAPI SetThreadDescription(HANDLE thread, PCWSTR description);

namespace tolvex::platform {
namespace {

struct Work {
    const std::function<void()>* body;
    std::exception_ptr failure;
};

unsigned __stdcall start(void* arg) {
    auto* work = static_cast<Work*>(arg);
    try {
        (*work->body)();
    } catch (...) {
        work->failure = std::current_exception();
    }
    return 0;
}

} // namespace

bool run_on_thread(std::size_t stack_bytes, const std::string& name, const std::function<void()>& body) {
    Work work{&body, nullptr};
    const auto handle =
        reinterpret_cast<HANDLE>(_beginthreadex(nullptr, static_cast<unsigned>(stack_bytes), start, &work,
                                                STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
    if (!handle)
        return false;
    SetThreadDescription(handle, widen(name).c_str());
    WaitForSingleObject(handle, INFINITE);
    CloseHandle(handle);
    if (work.failure)
        std::rethrow_exception(work.failure);
    return true;
}

} // namespace tolvex::platform
