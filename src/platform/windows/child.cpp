#include "platform/windows/child.h"

#include "base/logging.h"
#include "base/path_text.h"
#include "platform/command_line.h"
#include "platform/windows/os_error.h"
#include "platform/windows/utf16.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>

namespace tolvex::platform {
namespace {

// How often a running tool's pipes are emptied and its end looked for.
constexpr DWORD kPollMilliseconds = 10;

std::string last_error_text() {
    return win32_error_text(GetLastError());
}

// Moves what the pipe holds now into `out` without waiting for more; false once every writer has
// closed it.
bool read_available(HANDLE pipe, std::string& out) {
    char buffer[4096];
    for (;;) {
        DWORD available = 0;
        if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr))
            return false;
        if (available == 0)
            return true;
        DWORD got = 0;
        if (!ReadFile(pipe, buffer, std::min<DWORD>(available, sizeof buffer), &got, nullptr) || got == 0)
            return false;
        out.append(buffer, got);
    }
}

std::string seconds_text(std::chrono::milliseconds span) {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", static_cast<double>(span.count()) / 1000.0);
    return text;
}

// A pipe whose write end alone may be inherited, by the one child start_child hands it to.
Result<void> make_output_pipe(UniqueHandle& read_end, UniqueHandle& write_end) {
    if (!CreatePipe(read_end.out(), write_end.out(), nullptr, 0) ||
        !SetHandleInformation(write_end.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT))
        return Err(last_error_text());
    return {};
}

} // namespace

std::string system_folder() {
    wchar_t buffer[MAX_PATH];
    const UINT length = GetSystemDirectoryW(buffer, MAX_PATH);
    return length && length < MAX_PATH ? narrow(std::wstring_view(buffer, length)) : "C:\\Windows\\System32";
}

Result<PROCESS_INFORMATION> start_child(const std::filesystem::path& program,
                                        const std::vector<std::string>& argv, DWORD flags,
                                        const StandardHandles& handles) {
    std::vector<HANDLE> inherited;
    for (HANDLE handle : {handles.input, handles.output, handles.error})
        if (handle && handle != INVALID_HANDLE_VALUE &&
            std::find(inherited.begin(), inherited.end(), handle) == inherited.end())
            inherited.push_back(handle);

    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<std::byte> storage(size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size))
        return Err(last_error_text());
    // Only the listed handles go to the child, however many others are inheritable.
    if (!inherited.empty() &&
        !UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                   inherited.size() * sizeof(HANDLE), nullptr, nullptr)) {
        const std::string text = last_error_text();
        DeleteProcThreadAttributeList(attributes);
        return Err(text);
    }

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = handles.input;
    startup.StartupInfo.hStdOutput = handles.output;
    startup.StartupInfo.hStdError = handles.error;
    startup.lpAttributeList = attributes;
    std::wstring command_line = widen(windows_command_line(argv));
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr,
                                        !inherited.empty(), flags | EXTENDED_STARTUPINFO_PRESENT, nullptr,
                                        nullptr, &startup.StartupInfo, &process);
    const std::string start_error = started ? std::string() : last_error_text();
    DeleteProcThreadAttributeList(attributes);
    if (!started)
        return Err(start_error);
    return process;
}

Result<ToolRun> run_tool(const std::vector<std::string>& argv, std::chrono::milliseconds time_limit) {
    UniqueHandle out_read, out_write, err_read, err_write;
    if (auto made = make_output_pipe(out_read, out_write); !made.ok())
        return Err(made.error());
    if (auto made = make_output_pipe(err_read, err_write); !made.ok())
        return Err(made.error());
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    UniqueHandle null_in(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    const std::filesystem::path program = widen(argv.front());
    auto started = start_child(program, argv, CREATE_NO_WINDOW,
                               {null_in.valid() ? null_in.get() : nullptr, out_write.get(), err_write.get()});
    if (!started.ok())
        return Err(started.error());
    UniqueHandle process(started->hProcess), thread(started->hThread);
    // Our copies of the write ends must go, or the pipes never report their end.
    out_write.reset();
    err_write.reset();
    null_in.reset();

    ToolRun run;
    bool out_open = true, err_open = true;
    const auto deadline = std::chrono::steady_clock::now() + time_limit;
    for (;;) {
        out_open = out_open && read_available(out_read.get(), run.std_out);
        err_open = err_open && read_available(err_read.get(), run.std_err);
        const DWORD waited = WaitForSingleObject(process.get(), kPollMilliseconds);
        if (waited == WAIT_OBJECT_0)
            break;
        if (waited != WAIT_TIMEOUT)
            return Err(last_error_text());
        if (std::chrono::steady_clock::now() >= deadline) {
            TerminateProcess(process.get(), 1);
            WaitForSingleObject(process.get(), INFINITE);
            const std::string text = "did not end within " + seconds_text(time_limit) + " and was ended";
            logging::warn(logging::kLibTarget, path_text(program.filename()) + " " + text);
            return Err(text);
        }
    }
    // What it wrote before it ended waits in the pipes.
    if (out_open)
        read_available(out_read.get(), run.std_out);
    if (err_open)
        read_available(err_read.get(), run.std_err);
    DWORD code = 0;
    if (!GetExitCodeProcess(process.get(), &code))
        return Err(last_error_text());
    run.exit_code = code;
    return run;
}

} // namespace tolvex::platform
