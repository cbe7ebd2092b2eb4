#pragma once
// Engine process control: start the engine with a written configuration and confirm it
// survived, stop it gently and then by force, watch it through its process-id file, find its
// executable and the configuration path, clean up its TUN adapters, and the debug log that the
// whole engine control writes.
//
// The engine is known only through the process-id file; no handle is held between calls, so a
// stop works the same whether this run, an earlier one or nobody started the engine. A process
// named by the file counts as the engine only when it is our engine (is_our_engine): any other
// process is never adopted, signalled or killed.
// Every function may be called from any thread; none takes a lock of the application.

#include "base/result.h"
#include "core/app_handle.h"
#include "engine/log_files.h"
#include "platform/process.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tolvex::engine {

// The engine's process-id file "tolvex.pid" in the machine-wide temporary folder.
std::filesystem::path pid_file_path(const platform::Paths& paths);

// A start's error when the connect it serves was cancelled on the way.
inline constexpr std::string_view kConnectCancelled = "Подключение отменено";

// Stops the engine the process-id file names, if it is ours, then starts the engine and checks
// 1.5 s later that it still runs. The folder of the engine's files is made ready first
// (platform::prepare_machine_temp); a folder refused there fails the start with its I/O text. `cancelled`,
// when given, is asked right before the spawn: a cancelled start spawns nothing. Errors: the log file's I/O
// text, kConnectCancelled, "Не удалось запустить sing-box: {}", the process-id file's I/O text (the engine
// never ran), "sing-box упал сразу после запуска:\n{}" with the head of the engine log. The engine runs only
// once the process-id file names it: a program that ends before leaves no engine.
Result<void> platform_start(const AppHandle& app, const std::filesystem::path& exe,
                            const std::filesystem::path& config,
                            const std::function<bool()>& cancelled = nullptr);

// The error of a start after close_engine_starts.
inline constexpr std::string_view kEngineStartsClosed = "Приложение завершает работу";

// Ends engine starts for the rest of the process, at exit before the final stop: when it
// returns, an engine spawned by a start already under way has its process-id file written (so
// that stop finds it), and every later platform_start fails with kEngineStartsClosed.
void close_engine_starts();

// Stops the engine the process-id file names, if any; blocks up to 7 s plus the adapter reset.
// Never fails. The file is removed once its engine is seen to have ended (at once when it names
// none), and only while it still names that engine: a stop that is cut short leaves the engine
// recorded, and a start's newer record stays.
void platform_stop(const AppHandle& app);

// True only when the process-id file names a live process that is our engine.
bool read_pid_alive(const AppHandle& app);

// Who our engine is: the engine binary find_singbox_binary finds (its real path, links
// resolved), running our "config.json".
struct EngineIdentity {
    std::string executable;
    std::string config;
};

// Whether a process is our engine: its executable is the engine binary, compared as the system
// compares paths, and, where the system shows its command line, it runs our configuration ("-c"
// followed by its path). An executable that merely has the engine's name is not enough.
bool is_our_engine(const platform::ProcessImage& image, const EngineIdentity& ours,
                   platform::PathStyle style);

bool is_process_alive(platform::Pid pid);

// An unsigned 32-bit decimal (one leading "+" allowed).
std::optional<platform::Pid> parse_pid(std::string_view text);

// Next to the program, then under the developers' build folder when the build names one;
// "sing-box binary not found (tried: {names})" otherwise.
Result<std::filesystem::path> find_singbox_binary(const AppHandle& app);

// A file of that name in the application data folder, which is created when missing; "unknown
// path" when the folder is not known.
Result<std::filesystem::path> app_data_file(const AppHandle& app, std::string_view name);

// "config.json" in the application data folder, which is created when missing.
Result<std::filesystem::path> config_path(const AppHandle& app);

// Appends "[HH:MM:SS] message" (UTC time of day, "??:??:??" before 1970). Never fails.
void write_debug_log(const AppHandle& app, std::string_view message);

// Removes the TUN adapters an ended engine can leave behind; errors are only logged.
void reset_wintun_adapter(const AppHandle& app);

} // namespace tolvex::engine
