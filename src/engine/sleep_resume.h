#pragma once
// The wake-from-sleep hook and the reconnect after sleep. The shell's setup calls
// install_resume_handler once, after window main and the tray exist. On every resume event
// (debounced: one within 2 s of the last handled one is ignored) while the VPN runs, the hook
// stops the engine synchronously on the UI thread, shows the tray disconnected and, when it
// knows the last connect, marks a connect in progress, tells the web interface and starts
// sleep_reconnect_worker on a detached thread, which makes that connection again. A user's
// disconnect cancels that worker.

#include "base/result.h"
#include "core/app_handle.h"
#include "core/guarded.h"
#include "engine/connect.h"
#include "engine/reconnect.h"
#include "engine/state.h"
#include "platform/power.h"

#include <chrono>
#include <functional>
#include <optional>

namespace tolvex::engine {

using Clock = std::chrono::steady_clock;

// The debounce: the first event and one more than 2 whole seconds after the last handled one
// are handled (and become the last handled); a clock that went back counts as no time.
bool admit_resume(std::optional<Clock::time_point>& last_handled, Clock::time_point now);

// Starts the reconnect of `attempt`, which the hook has put under way, with the last connect.
using WorkerLauncher =
    std::function<void(AppHandle app, ConnectParams params, SingBoxState::Attempt attempt)>;

// What the hook does with one power event. Process-wide state of the hook lives in one
// instance; tests make their own.
class ResumeHandler {
public:
    explicit ResumeHandler(WorkerLauncher launch_worker = nullptr,
                           std::function<void(const AppHandle&)> stop_engine = nullptr);

    // Replaces any earlier handle; the poisoned-lock text when its slot is poisoned.
    Result<void> set_app(AppHandle app);
    void on_power_event(platform::PowerEvent event, Clock::time_point now);

private:
    WorkerLauncher launch_worker_;
    std::function<void(const AppHandle&)> stop_engine_;
    Guarded<std::optional<Clock::time_point>> last_resume_;
    Guarded<std::optional<AppHandle>> app_;
};

// Where the power events of a window come from: the operating system's notifications, or a
// driver that stands in for them.
using PowerWatch = std::function<Result<void>(platform::NativeWindow, platform::PowerEventHandler)>;

// Installs the hook on window main. Errors: "окно main не найдено" (no window), the watch's
// text, "poisoned lock: another task failed inside".
Result<void> install_resume_handler(const AppHandle& app, platform::NativeWindow main_window,
                                    const PowerWatch& watch = platform::watch_power_events);

// The worker body of the reconnect of `attempt`: waits for the network (24 probes, 500 ms
// apart), then reconnects, unless the attempt has ended meanwhile.
void sleep_reconnect_worker(AppHandle app, ConnectParams params, SingBoxState::Attempt attempt);
void sleep_reconnect_worker(AppHandle app, ConnectParams params, SingBoxState::Attempt attempt,
                            const ReconnectDeps& deps);

// Starts sleep_reconnect_worker on a detached thread. When no thread can be started the
// reconnect is given up as if it had failed, so that `connecting` is never left set.
void launch_sleep_reconnect_worker(AppHandle app, ConnectParams params, SingBoxState::Attempt attempt);

} // namespace tolvex::engine
