#include "engine/process.h"

#include "base/io_error.h"
#include "base/logging.h"
#include "base/path_text.h"
#include "base/text.h"
#include "base/utf8.h"
#include "engine/config.h"
#include "engine/text.h"
#include "engine/waits.h"
#include "platform/fs.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <sstream>

namespace tolvex::engine {
namespace {

// Engine spawns against the exit (see close_engine_starts) and against a stop's look at the
// record (see platform_stop).
std::mutex& spawn_gate() {
    static std::mutex gate;
    return gate;
}

bool& spawn_gate_closed() {
    static bool closed = false;
    return closed;
}

constexpr std::string_view kConfigFile = "config.json";
constexpr std::size_t kCrashExcerptBytes = 600;
constexpr std::uint64_t kPidFileBytes = 64;

std::string time_of_day(std::chrono::system_clock::time_point now) {
    if (now < std::chrono::system_clock::time_point{})
        return "??:??:??";
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    char text[16];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", static_cast<long long>(seconds % 86400 / 3600),
                  static_cast<long long>(seconds % 3600 / 60), static_cast<long long>(seconds % 60));
    return text;
}

std::string debug_list(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i)
        out += (i ? ", " : "") + debug_quoted(items[i]);
    return out + "]";
}

// Our engine as this program would start it now; nothing when there is no engine binary to
// compare with.
std::optional<EngineIdentity> engine_identity(const AppHandle& app) {
    const auto exe = find_singbox_binary(app);
    if (!exe || app.paths().app_data.empty())
        return std::nullopt;
    // The system names a running executable by its real path, links resolved.
    std::error_code ec;
    const auto real = std::filesystem::weakly_canonical(*exe, ec);
    return EngineIdentity{path_text(ec ? *exe : real), path_text(app.paths().app_data / kConfigFile)};
}

// A live process that is our engine: never pid 0, never this program itself.
bool is_engine_process(const AppHandle& app, platform::Pid pid) {
    if (pid == 0 || pid == platform::current_pid() || !platform::process_alive(pid))
        return false;
    const auto ours = engine_identity(app);
    const auto image = platform::process_image(pid);
    return ours && image && is_our_engine(*image, *ours, platform::path_style());
}

// The process-id file's text; empty when it cannot be read, is not UTF-8 or is longer than any
// process id with blanks around it, so that a file of any length is never read whole.
std::string read_pid_text(const platform::Paths& paths) {
    if (platform::prepare_machine_temp(paths.machine_temp))
        return {};
    auto text = platform::read_own_file(pid_file_path(paths), kPidFileBytes);
    return text && text::is_valid_utf8(*text) ? std::move(*text) : std::string();
}

// Forgets the engine the process-id file named as `text`, once that engine is gone, unless a start
// has recorded another one meanwhile: the gate keeps a start from writing its file in between.
void forget_engine(const platform::Paths& paths, const std::string& text) {
    std::lock_guard gate(spawn_gate());
    if (text::trim_white_space(read_pid_text(paths)) == text) {
        std::error_code ignored;
        std::filesystem::remove(pid_file_path(paths), ignored);
    }
}

std::optional<platform::Pid> read_pid_file(const platform::Paths& paths) {
    return parse_pid(text::trim_white_space(read_pid_text(paths)));
}

} // namespace

std::filesystem::path pid_file_path(const platform::Paths& paths) {
    return paths.machine_temp / "tolvex.pid";
}

std::optional<platform::Pid> parse_pid(std::string_view text) {
    if (text.starts_with('+'))
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > UINT32_MAX)
            return std::nullopt;
    }
    return static_cast<platform::Pid>(value);
}

bool is_process_alive(platform::Pid pid) {
    return platform::process_alive(pid);
}

bool read_pid_alive(const AppHandle& app) {
    const auto pid = read_pid_file(app.paths());
    return pid && is_engine_process(app, *pid);
}

bool is_our_engine(const platform::ProcessImage& image, const EngineIdentity& ours,
                   platform::PathStyle style) {
    if (!platform::same_path(image.executable, ours.executable, style))
        return false;
    if (!image.arguments)
        return true;
    const auto& args = *image.arguments;
    const auto flag = std::find(args.begin(), args.end(), "-c");
    return flag != args.end() && flag + 1 != args.end() &&
           platform::same_path(*(flag + 1), ours.config, style);
}

void write_debug_log(const AppHandle& app, std::string_view message) {
    if (platform::prepare_machine_temp(app.paths().machine_temp))
        return;
    (void)platform::append_to_file(debug_log_path(app.paths()),
                                   "[" + time_of_day(app.now()) + "] " + std::string(message) + "\n");
}

void reset_wintun_adapter(const AppHandle& app) {
    const auto scan = platform::scan_tun_adapters(kTunInterfaceName);
    if (!scan)
        return;
    write_debug_log(app, "reset_wintun_adapter: " + scan->tool + " returned " +
                             std::to_string(text::to_utf8_lossy(scan->listing).size()) + " bytes");
    write_debug_log(app, "reset_wintun_adapter: found " + std::to_string(scan->ids.size()) +
                             " wintun device(s): " + debug_list(scan->ids));
    for (const auto& id : scan->ids) {
        const auto restarted = platform::restart_tun_adapter(id);
        write_debug_log(app, "  /restart-device '" + id + "': ok=" + (restarted.ok() ? "true" : "false") +
                                 " | " +
                                 std::string(text::trim_white_space(text::to_utf8_lossy(restarted.output))));
        const auto removed = platform::remove_tun_adapter(id);
        write_debug_log(app, "  /remove-device  '" + id + "': ok=" + (removed.ok() ? "true" : "false") +
                                 " | " +
                                 std::string(text::trim_white_space(text::to_utf8_lossy(removed.output))));
    }
    if (!scan->ids.empty()) {
        pause(kAdapterResetWait);
        write_debug_log(app, "reset_wintun_adapter: done (waited 1s)");
    }
}

void close_engine_starts() {
    std::lock_guard gate(spawn_gate());
    spawn_gate_closed() = true;
}

Result<void> platform_start(const AppHandle& app, const std::filesystem::path& exe,
                            const std::filesystem::path& config, const std::function<bool()>& cancelled) {
    const auto& paths = app.paths();
    write_debug_log(app, "=== platform_start ===");
    if (const auto refused = platform::prepare_machine_temp(paths.machine_temp)) {
        logging::warn(logging::kSingboxTarget,
                      "engine files folder refused: " + debug_quoted(path_text(paths.machine_temp)) + ": " +
                          io_error_text(refused));
        return Err(io_error_text(refused));
    }
    // An engine left running (by a program that was killed while connected) is stopped the way a
    // disconnect stops it before its process-id file is replaced: nothing could find it after.
    if (const auto left = read_pid_file(paths); left && is_engine_process(app, *left)) {
        write_debug_log(app,
                        "platform_start: PID=" + std::to_string(*left) + " still runs — stopping it first");
        platform_stop(app);
    }
    std::error_code ignored;
    std::filesystem::remove(pid_file_path(paths), ignored);
    reset_wintun_adapter(app);

    // The gate is held from the exit check to the engine's run after its record only: milliseconds.
    std::unique_lock gate(spawn_gate());
    if (spawn_gate_closed())
        return Err(std::string(kEngineStartsClosed));
    if (cancelled && cancelled())
        return Err(std::string(kConnectCancelled));
    // The engine runs only once its process-id file is written: without the file no later stop
    // or start could find it, so a failed write, or this program's end before it, leaves none.
    const auto spawned = platform::spawn_in_new_group(
        exe, {"run", "-c", path_text(config)}, engine_log_path(paths), [&](platform::Pid child) {
            write_debug_log(app, "platform_start: sing-box spawned PID=" + std::to_string(child));
            return platform::write_file_atomically(pid_file_path(paths), std::to_string(child));
        });
    if (!spawned.ok()) {
        if (spawned.log_failed || spawned.held_back)
            return Err(spawned.error);
        // Recorded, but it never became the engine.
        std::filesystem::remove(pid_file_path(paths), ignored);
        return Err("Не удалось запустить sing-box: " + spawned.error);
    }
    const std::string pid = std::to_string(spawned.pid);
    gate.unlock();

    for (const auto wait : kCrashCheckWaits)
        pause(wait);
    if (is_process_alive(spawned.pid)) {
        write_debug_log(app, "platform_start: OK, PID=" + pid + " alive after 1.5s");
        logging::info(logging::kSingboxTarget,
                      "sing-box started on " + std::string(platform::system_name()) + " (PID " + pid + ")");
        return {};
    }
    // Empty when the log cannot be read or is not UTF-8.
    const std::string excerpt = read_log_head(engine_log_path(paths), kCrashExcerptBytes).value_or("");
    write_debug_log(app, "platform_start: CRASHED immediately: " + text::replace_all(excerpt, "\n", " | "));
    return Err("sing-box упал сразу после запуска:\n" + excerpt);
}

void platform_stop(const AppHandle& app) {
    const auto& paths = app.paths();
    logging::info(logging::kSingboxTarget, "singbox::stop");
    std::string text;
    std::optional<platform::Pid> pid;
    bool engine = false;
    {
        // A start holds the gate from its record to its engine's run: a record whose child is not
        // the engine yet is never taken for one whose engine has gone.
        std::lock_guard gate(spawn_gate());
        text = text::trim_white_space(read_pid_text(paths));
        pid = parse_pid(text);
        engine = pid && is_engine_process(app, *pid);
    }
    write_debug_log(app, "=== platform_stop: pid_file='" + text + "' ===");
    if (text.empty()) {
        write_debug_log(app, "platform_stop: no PID file, running reset_wintun_adapter anyway");
        reset_wintun_adapter(app);
        return;
    }
    // The file is the only record of the engine: it goes once the engine is seen to have ended,
    // so that a program killed during the waits below leaves the engine to the next stop or start.
    if (pid && !engine)
        write_debug_log(app, "platform_stop: PID=" + std::to_string(*pid) +
                                 " is not a running sing-box process — not signalled");
    if (!engine) {
        forget_engine(paths, text);
        write_debug_log(app, "platform_stop: running reset_wintun_adapter (force-kill fallback)");
        reset_wintun_adapter(app);
        return;
    }

    const bool sent = platform::send_break(*pid);
    write_debug_log(app,
                    "send_ctrl_break: pid=" + std::to_string(*pid) + " sent=" + (sent ? "true" : "false"));
    if (sent) {
        for (int i = 0; i < kGracefulChecks; ++i) {
            if (!is_process_alive(*pid)) {
                forget_engine(paths, text);
                write_debug_log(app, "send_ctrl_break: process exited after " +
                                         std::to_string(i * kStopPollInterval.count()) + "ms");
                write_debug_log(app, "platform_stop: graceful exit OK — skipping adapter reset");
                logging::info(logging::kSingboxTarget, "sing-box exited gracefully (CTRL_BREAK)");
                return;
            }
            pause(kStopPollInterval);
        }
        write_debug_log(app, "send_ctrl_break: timeout — process still alive after 4s");
    }

    write_debug_log(app, "platform_stop: graceful failed — force-killing");
    logging::warn(logging::kSingboxTarget, "sing-box did not exit gracefully, force-killing");
    // Four seconds have passed: the id may belong to another process by now.
    if (is_engine_process(app, *pid))
        platform::force_kill(*pid);
    for (int i = 0; i < kForcedChecks && is_process_alive(*pid); ++i)
        pause(kStopPollInterval);
    // An engine that outlived even the forced end stays recorded for the next stop or start.
    if (!is_engine_process(app, *pid))
        forget_engine(paths, text);
    write_debug_log(app, "platform_stop: process gone after force-kill");
    write_debug_log(app, "platform_stop: running reset_wintun_adapter (force-kill fallback)");
    reset_wintun_adapter(app);
}

Result<std::filesystem::path> find_singbox_binary(const AppHandle& app) {
    const auto& names = platform::engine_executable_names();
    std::error_code ec;
    const auto& exe_dir = app.paths().exe_dir;
    if (!exe_dir.empty())
        for (const auto& name : names)
            if (std::filesystem::exists(exe_dir / name, ec))
                return exe_dir / name;
    // Release builds name no developer folder; a relative one would search the working folder.
    const std::filesystem::path dev_dir = utf8_path(app.deployment().dev_build_dir);
    if (dev_dir.is_absolute()) {
        const auto candidate = platform::dev_build_binaries(dev_dir) / names.back();
        if (std::filesystem::exists(candidate, ec))
            return candidate;
    }
    std::string tried;
    for (const auto& name : names)
        tried += (tried.empty() ? "" : ", ") + name;
    return Err("sing-box binary not found (tried: " + tried + ")");
}

Result<std::filesystem::path> app_data_file(const AppHandle& app, std::string_view name) {
    const auto& folder = app.paths().app_data;
    if (folder.empty())
        return Err("unknown path");
    if (const auto ec = platform::create_folders(folder))
        return Err(io_error_text(ec));
    return folder / name;
}

Result<std::filesystem::path> config_path(const AppHandle& app) {
    return app_data_file(app, kConfigFile);
}

} // namespace tolvex::engine
