#include "platform/scheduler.h"

#include "platform/command_line.h"
#include "platform/schtasks.h"
#include "platform/windows/os_error.h"
#include "platform/windows/utf16.h"

#include <string>
#include <system_error>
#include <thread>
#include <vector>
#include <windows.h>

namespace tolvex::platform {
namespace {

std::string last_error_text() {
    return win32_error_text(GetLastError());
}

void read_to_end(HANDLE pipe, std::string& out) {
    char buf[4096];
    DWORD got = 0;
    while (ReadFile(pipe, buf, sizeof buf, &got, nullptr) && got > 0)
        out.append(buf, got);
}

// Runs schtasks.exe of the system folder by its full path, so that no folder earlier in the
// search order can supply another program of that name. No console window; standard input is
// the null device; both outputs are read at the same time, so neither pipe can fill up and stall
// the tool.
Result<ToolRun> run_schtasks(const std::vector<std::string>& args) {
    wchar_t system_dir[MAX_PATH];
    const UINT length = GetSystemDirectoryW(system_dir, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return Err(last_error_text());
    const std::wstring program = std::wstring(system_dir, length) + L"\\schtasks.exe";

    std::vector<std::string> argv = {narrow(program)};
    argv.insert(argv.end(), args.begin(), args.end());
    std::wstring command_line = widen(windows_command_line(argv));

    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE out_read = nullptr, out_write = nullptr, err_read = nullptr, err_write = nullptr;
    if (!CreatePipe(&out_read, &out_write, &inherit, 0))
        return Err(last_error_text());
    if (!CreatePipe(&err_read, &err_write, &inherit, 0)) {
        const std::string text = last_error_text();
        CloseHandle(out_read);
        CloseHandle(out_write);
        return Err(text);
    }
    SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);
    HANDLE null_in = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = null_in;
    startup.hStdOutput = out_write;
    startup.hStdError = err_write;
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                                        CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process);
    const std::string start_error = started ? std::string() : last_error_text();
    CloseHandle(out_write);
    CloseHandle(err_write);
    if (null_in != INVALID_HANDLE_VALUE)
        CloseHandle(null_in);
    if (!started) {
        CloseHandle(out_read);
        CloseHandle(err_read);
        return Err(start_error);
    }

    ToolRun run;
    std::thread err_reader([&] { read_to_end(err_read, run.std_err); });
    read_to_end(out_read, run.std_out);
    err_reader.join();
    CloseHandle(out_read);
    CloseHandle(err_read);

    Result<ToolRun> result = run;
    DWORD code = 0;
    if (WaitForSingleObject(process.hProcess, INFINITE) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(process.hProcess, &code))
        result = Err(last_error_text());
    else
        result.value().exit_code = code;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return result;
}

class Schtasks final : public TaskScheduler {
public:
    Result<ToolRun> query(std::string_view task) override { return run_schtasks(schtasks_query_args(task)); }
    Result<ToolRun> remove(std::string_view task) override {
        return run_schtasks(schtasks_delete_args(task));
    }
    Result<ToolRun> create(std::string_view task, std::string_view program_path) override {
        return run_schtasks(schtasks_create_args(task, task_action(program_path)));
    }
};

} // namespace

std::shared_ptr<TaskScheduler> system_task_scheduler() {
    return std::make_shared<Schtasks>();
}

} // namespace tolvex::platform
