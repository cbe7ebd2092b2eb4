#pragma once
// The engine process at the operating-system level: start in a process group of its own, the
// liveness and identity checks, the gentle and the forced stop, and the clean-up of the TUN
// adapters an ended engine can leave behind. No process handle is kept between calls: the
// engine is known by its process id alone. Every function may be called from any thread.
//
// Linux: SIGINT to the group stands where Windows sends CTRL_BREAK, SIGKILL where Windows runs
// taskkill /F, and a leftover TUN interface of the program's name where WinTun adapters are.

#include "base/result.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvex::platform {

using Pid = std::uint32_t;

// The engine executable's file names in lookup order
// (Windows: "sing-box.exe", "sing-box-x86_64-pc-windows-msvc.exe"; Linux: "sing-box").
const std::vector<std::string>& engine_executable_names();

Pid current_pid();

struct Spawned {
    Pid pid = 0;             // set once the child exists
    bool log_failed = false; // the log file could not be created or its handle duplicated
    bool held_back = false;  // the caller's step before the run failed: the child ended unrun
    std::string error;       // display text of the failure; empty on success
    bool ok() const { return error.empty(); }
};

// What the caller does with the child's id while the child waits to become `exe` (Linux: before
// exec; Windows: started suspended), such as recording it: the child runs only once this has
// succeeded, and its error ends the child unrun.
using BeforeRun = std::function<Result<void>(Pid)>;

// Starts `exe` with `args` as the leader of a new process group (group id = its pid), standard
// output and standard error into `log_file` (created or emptied), standard input inherited.
// Until `before_run` has succeeded the child does not run `exe`, and should this program end
// meanwhile the child ends with it, unrun: it never runs without what the caller did first.
// Errors: the log's, the system's (the child does not run), `before_run`'s (`held_back`).
// Windows: the child shares the program's console, allocated and hidden when missing, so that
// a break can reach its group.
Spawned spawn_in_new_group(const std::filesystem::path& exe, const std::vector<std::string>& args,
                           const std::filesystem::path& log_file, const BeforeRun& before_run = nullptr);

// Whether the process exists and has not ended (an ended child is reaped, never counted).
bool process_alive(Pid pid);

// What the system tells of a running process.
struct ProcessImage {
    std::string executable; // the full path of its executable file, as UTF-8
    // Its command line, the program's own name first, where the system shows another process's
    // (Linux, /proc/PID/cmdline); nothing where it does not (Windows).
    std::optional<std::vector<std::string>> arguments;
};

// Nothing when the process cannot be looked at (ended, another user's, pid 0).
std::optional<ProcessImage> process_image(Pid pid);

// How this system compares file paths.
enum class PathStyle {
    Posix,   // byte for byte
    Windows, // without regard to letter case, "/" and "\" alike
};
PathStyle path_style();

// Asks the process group led by `pid` to stop; whether the request was delivered. Refuses pid 0,
// the program's own process and its own group.
bool send_break(Pid pid);

// Ends the process at once and returns when the request has been handled. Same refusals.
void force_kill(Pid pid);

// One step of the adapter clean-up: a tool run (Windows) or a system call (Linux).
struct AdapterCall {
    bool ran = false;
    int exit_code = -1;
    std::string output; // its standard output (or the failure's text), raw bytes
    bool ok() const { return ran && exit_code == 0; }
};

struct AdapterScan {
    std::string tool;             // what produced the listing ("pnputil")
    std::string listing;          // the raw listing
    std::vector<std::string> ids; // adapters left behind by the engine, in listing order
};

// Nothing when the listing cannot be made at all.
std::optional<AdapterScan> scan_tun_adapters(std::string_view interface_name);
AdapterCall restart_tun_adapter(const std::string& id);
AdapterCall remove_tun_adapter(const std::string& id);

// --- Pure helpers, built on every platform so that they are tested everywhere. ---

// Whether two full paths name the same file as a system of that style compares them.
bool same_path(std::string_view a, std::string_view b, PathStyle style);

// The instance id from one line of pnputil's device listing: from the first "SWD\WINTUN\"
// (ASCII case ignored) to the end of the line, trimmed, in the line's own case.
std::optional<std::string> parse_wintun_ids(std::string_view line);

// A tool of the system folder by its full path ("C:\Windows\System32" + "\" + name).
std::string windows_system_tool(std::string_view system_dir, std::string_view tool);

std::vector<std::string> taskkill_argv(std::string_view system_dir, Pid pid);
std::vector<std::string> pnputil_enum_argv(std::string_view system_dir);
std::vector<std::string> pnputil_device_argv(std::string_view system_dir, std::string_view verb,
                                             const std::string& id);

} // namespace tolvex::platform
