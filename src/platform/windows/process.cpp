#include "platform/process.h"

#include "platform/windows/child.h"
#include "platform/windows/os_error.h"
#include "platform/windows/own_file.h"
#include "platform/windows/utf16.h"

#include <utility>
#include <windows.h>

namespace tolvex::platform {
namespace {

// A system tool's run as the adapter clean-up reports it: its standard output alone, so that no
// message of its standard error is read as a listing.
AdapterCall run_adapter_tool(const std::vector<std::string>& argv) {
    AdapterCall call;
    auto run = run_tool(argv);
    if (!run.ok()) {
        call.output = run.error();
        return call;
    }
    call.ran = true;
    call.exit_code = static_cast<int>(run->exit_code);
    call.output = std::move(run->std_out);
    return call;
}

bool signallable(Pid pid) {
    // Pid 0 would address every process on the program's console, this program included.
    return pid != 0 && pid != GetCurrentProcessId();
}

// A job that ends the suspended child should this program end before it lets the child run,
// as the end of the program closes the job's last handle; the caller owns the handle. Null when
// the system refuses the job: the child is then held by its suspension alone.
HANDLE hold_until_run(HANDLE process) {
    UniqueHandle job(CreateJobObjectW(nullptr, nullptr));
    if (!job.valid())
        return nullptr;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits) ||
        !AssignProcessToJobObject(job.get(), process))
        return nullptr;
    return std::exchange(*job.out(), nullptr);
}

// Lifts the hold's end of the child with the job, so that the child, once running, outlives
// this program as the engine must.
bool let_go(HANDLE job) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    return SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits) != 0;
}

// Ends a child that has not run and waits for its end.
void end_unrun(HANDLE process) {
    TerminateProcess(process, 1);
    WaitForSingleObject(process, INFINITE);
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
                           const std::filesystem::path& log_file, const BeforeRun& before_run) {
    Spawned result;
    // A break reaches only processes on the caller's console: give the program a hidden one
    // (AllocConsole fails harmlessly when it has one already).
    AllocConsole();
    if (HWND console = GetConsoleWindow())
        ShowWindow(console, SW_HIDE);

    UniqueHandle out(windows_files::open_own_file(log_file, windows_files::Opening::Empty, true));
    if (!out.valid()) {
        result.log_failed = true;
        result.error = win32_error_text(GetLastError());
        return result;
    }
    UniqueHandle err;
    if (!DuplicateHandle(GetCurrentProcess(), out.get(), GetCurrentProcess(), err.out(), 0, TRUE,
                         DUPLICATE_SAME_ACCESS)) {
        result.log_failed = true;
        result.error = win32_error_text(GetLastError());
        return result;
    }
    // The program's own standard input goes along where it has one that may be inherited.
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD input_flags = 0;
    if (input == INVALID_HANDLE_VALUE || !input || !GetHandleInformation(input, &input_flags) ||
        !(input_flags & HANDLE_FLAG_INHERIT))
        input = nullptr;

    std::vector<std::string> argv{narrow(exe.wstring())};
    argv.insert(argv.end(), args.begin(), args.end());
    auto started =
        start_child(exe, argv, CREATE_NEW_PROCESS_GROUP | CREATE_SUSPENDED, {input, out.get(), err.get()});
    if (!started.ok()) {
        result.error = started.error();
        return result;
    }
    UniqueHandle process(started->hProcess);
    UniqueHandle thread(started->hThread);
    result.pid = started->dwProcessId;
    UniqueHandle hold(hold_until_run(process.get()));

    if (before_run) {
        if (auto ready = before_run(result.pid); !ready) {
            end_unrun(process.get());
            result.held_back = true;
            result.error = ready.error();
            return result;
        }
    }
    if (hold.valid() && !let_go(hold.get())) {
        result.error = win32_error_text(GetLastError());
        end_unrun(process.get());
        return result;
    }
    hold.reset();
    if (ResumeThread(thread.get()) == static_cast<DWORD>(-1)) {
        result.error = win32_error_text(GetLastError());
        end_unrun(process.get());
    }
    return result;
}

bool process_alive(Pid pid) {
    UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process.valid())
        return false;
    DWORD code = 0;
    if (!GetExitCodeProcess(process.get(), &code))
        return false;
    return code == STILL_ACTIVE;
}

std::optional<ProcessImage> process_image(Pid pid) {
    UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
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
        (void)run_tool(taskkill_argv(system_folder(), pid)); // callers look whether it ended
}

std::optional<AdapterScan> scan_tun_adapters(std::string_view) {
    const AdapterCall listing = run_adapter_tool(pnputil_enum_argv(system_folder()));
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
    return run_adapter_tool(pnputil_device_argv(system_folder(), "/restart-device", id));
}

AdapterCall remove_tun_adapter(const std::string& id) {
    return run_adapter_tool(pnputil_device_argv(system_folder(), "/remove-device", id));
}

} // namespace tolvex::platform
