#include "platform/process.h"

#include "platform/command_line.h"
#include "platform/windows/os_error.h"
#include "platform/windows/own_file.h"
#include "platform/windows/utf16.h"

#include <cwchar>
#include <windows.h>

namespace tolvex::platform {
namespace {

class Handle {
public:
    explicit Handle(HANDLE h = nullptr) : h_(h) {}
    ~Handle() {
        if (h_ && h_ != INVALID_HANDLE_VALUE)
            CloseHandle(h_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return h_; }
    HANDLE* out() { return &h_; }
    bool valid() const { return h_ && h_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE h_;
};

std::string system_dir() {
    wchar_t buffer[MAX_PATH];
    const UINT length = GetSystemDirectoryW(buffer, MAX_PATH);
    return length && length < MAX_PATH ? narrow(std::wstring_view(buffer, length)) : "C:\\Windows\\System32";
}

// Runs a system tool by its full path without a console window and collects its standard output;
// its standard error goes to the null device, so that no message of it is read as a listing.
AdapterCall run_hidden(const std::vector<std::string>& argv) {
    AdapterCall run;
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Handle read_end, write_end;
    if (!CreatePipe(read_end.out(), write_end.out(), &inherit, 0)) {
        run.output = win32_error_text(GetLastError());
        return run;
    }
    SetHandleInformation(read_end.get(), HANDLE_FLAG_INHERIT, 0);
    Handle null_in(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    Handle null_out(CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = null_in.get();
    startup.hStdOutput = write_end.get();
    startup.hStdError = null_out.get();
    PROCESS_INFORMATION info{};
    const std::wstring application = widen(argv.front());
    std::wstring command_line = widen(windows_command_line(argv));
    if (!CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                        nullptr, nullptr, &startup, &info)) {
        run.output = win32_error_text(GetLastError());
        return run;
    }
    Handle process(info.hProcess), thread(info.hThread);
    // Our copy of the write end must go, or the read below never sees the end of the output.
    CloseHandle(*write_end.out());
    *write_end.out() = nullptr;

    std::string bytes;
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(read_end.get(), chunk, sizeof chunk, &got, nullptr) && got > 0)
        bytes.append(chunk, got);
    WaitForSingleObject(process.get(), INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.get(), &code);
    run.ran = true;
    run.exit_code = static_cast<int>(code);
    run.output = std::move(bytes);
    return run;
}

bool signallable(Pid pid) {
    // Pid 0 would address every process on the program's console, this program included.
    return pid != 0 && pid != GetCurrentProcessId();
}

} // namespace

const std::vector<std::string>& engine_executable_names() {
    static const std::vector<std::string> names{"sing-box.exe", "sing-box-x86_64-pc-windows-msvc.exe"};
    return names;
}

Pid current_pid() {
    return GetCurrentProcessId();
}

Spawned spawn_in_new_group(const std::filesystem::path& exe, const std::vector<std::string>& args,
                           const std::filesystem::path& log_file) {
    Spawned result;
    // A break reaches only processes on the caller's console: give the program a hidden one
    // (AllocConsole fails harmlessly when it has one already).
    AllocConsole();
    if (HWND console = GetConsoleWindow())
        ShowWindow(console, SW_HIDE);

    Handle out(windows_files::open_own_file(log_file, windows_files::Opening::Empty, true));
    if (!out.valid()) {
        result.log_failed = true;
        result.error = win32_error_text(GetLastError());
        return result;
    }
    Handle err;
    if (!DuplicateHandle(GetCurrentProcess(), out.get(), GetCurrentProcess(), err.out(), 0, TRUE,
                         DUPLICATE_SAME_ACCESS)) {
        result.log_failed = true;
        result.error = win32_error_text(GetLastError());
        return result;
    }

    std::vector<std::string> argv{narrow(exe.wstring())};
    argv.insert(argv.end(), args.begin(), args.end());
    std::wstring command_line = widen(windows_command_line(argv));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out.get();
    startup.hStdError = err.get();
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(exe.c_str(), command_line.data(), nullptr, nullptr, TRUE, CREATE_NEW_PROCESS_GROUP,
                        nullptr, nullptr, &startup, &info)) {
        result.error = win32_error_text(GetLastError());
        return result;
    }
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    result.pid = info.dwProcessId;
    return result;
}

bool process_alive(Pid pid) {
    Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process.valid())
        return false;
    DWORD code = 0;
    if (!GetExitCodeProcess(process.get(), &code))
        return false;
    return code == STILL_ACTIVE;
}

std::optional<ProcessImage> process_image(Pid pid) {
    Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process.valid())
        return std::nullopt;
    std::wstring path(32768, L'\0');
    DWORD size = static_cast<DWORD>(path.size());
    // Flag 0: the Win32 form of the path ("C:\..."), as the program's own paths are written.
    if (!QueryFullProcessImageNameW(process.get(), 0, path.data(), &size))
        return std::nullopt;
    path.resize(size);
    // Another process's command line is not shown without reading its memory: the executable
    // alone tells the engine.
    return ProcessImage{narrow(path), std::nullopt};
}

PathStyle path_style() {
    return PathStyle::Windows;
}

bool send_break(Pid pid) {
    if (!signallable(pid))
        return false;
    return GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, pid) != 0;
}

void force_kill(Pid pid) {
    if (signallable(pid))
        run_hidden(taskkill_argv(system_dir(), pid));
}

std::optional<AdapterScan> scan_tun_adapters(std::string_view) {
    const AdapterCall listing = run_hidden(pnputil_enum_argv(system_dir()));
    if (!listing.ran)
        return std::nullopt;
    AdapterScan scan;
    scan.tool = "pnputil";
    scan.listing = listing.output;
    std::string_view rest = scan.listing;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        if (auto id = parse_wintun_ids(rest.substr(0, end)))
            scan.ids.push_back(std::move(*id));
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
    }
    return scan;
}

AdapterCall restart_tun_adapter(const std::string& id) {
    return run_hidden(pnputil_device_argv(system_dir(), "/restart-device", id));
}

AdapterCall remove_tun_adapter(const std::string& id) {
    return run_hidden(pnputil_device_argv(system_dir(), "/remove-device", id));
}

} // namespace tolvex::platform
