/*
 * Handles wake from sleep. install_resume_handler stores the app in a process-wide ResumeHandler
 * and subscribes it to the main window's power events. on_power_event debounces resumes through
 * admit_resume and snapshots SingBoxState. When the engine was running, it stops the engine,
 * cancels the state and shows the tray disconnected. It then either emits the reset event, when
 * there is no last connect, or begins a reconnect attempt and passes it to the launcher. The
 * worker polls the network and reconnects while its attempt stays under way, and the attempt is
 * given up when the network never comes or the launch fails.
 */
#include "engine/sleep_resume.h"

#include "base/logging.h"
#include "engine/process.h"
#include "engine/state.h"

namespace tolvex::engine {
namespace {

// 24 probes, 500 ms apart, make the 12 s that the give-up warning names.
constexpr int kResumeNetworkProbes = 24;

void info(const std::string& message) {
    logging::info(logging::kWindowsPowerTarget, message);
}
void warn(const std::string& message) {
    logging::warn(logging::kWindowsPowerTarget, message);
}

// The watch callback keeps a reference to this handler, and a function-local static lives until
// the program ends.
ResumeHandler& process_handler() {
    static ResumeHandler handler;
    return handler;
}

} // namespace

// Example: the last handled event was at 10.0 s. An event at 12.9 s truncates to 2 s and is
// rejected, and the last handled time stays 10.0 s. An event at 13.0 s gives 3 s, is admitted and
// becomes the last handled.
bool admit_resume(std::optional<Clock::time_point>& last_handled, Clock::time_point now) {
    if (last_handled) {
        const auto elapsed = now > *last_handled ? now - *last_handled : Clock::duration::zero();
        if (std::chrono::duration_cast<std::chrono::seconds>(elapsed).count() <= 2)
            return false;
    }
    last_handled = now;
    return true;
}

// Null arguments fall back to the production launcher and platform_stop; tests pass their own.
ResumeHandler::ResumeHandler(WorkerLauncher launch_worker, std::function<void(const AppHandle&)> stop_engine)
    : launch_worker_(launch_worker ? std::move(launch_worker)
                                   : WorkerLauncher(launch_sleep_reconnect_worker)),
      stop_engine_(stop_engine ? std::move(stop_engine)
                               : std::function<void(const AppHandle&)>(platform_stop)) {}

Result<void> ResumeHandler::set_app(AppHandle app) {
    auto slot = app_.lock();
    if (!slot)
        return Err(std::string(kPoisonedLock));
    **slot = std::move(app);
    return {};
}

void ResumeHandler::on_power_event(platform::PowerEvent event, Clock::time_point now) {
    if (event != platform::PowerEvent::Resumed)
        return;
    {
        // The event counts as handled before the engine state is looked at.
        auto last = last_resume_.lock();
        // A poisoned debounce lock drops the event.
        if (!last || !admit_resume(**last, now))
            return;
    }
    // The handle is copied out, so the slot's lock is not held during the stop and the tray
    // update.
    std::optional<AppHandle> app;
    if (auto slot = app_.lock())
        app = **slot;
    if (!app)
        return;

    // The snapshot is taken under the lock and the lock is released before the slow stop.
    SingBoxSnapshot before;
    {
        auto state = app->state<SingBoxState>().lock();
        if (!state)
            return;
        before = (*state)->snapshot();
    }
    if (!before.running)
        return;

    warn("Выход из сна при активном VPN — останавливаем sing-box");
    write_debug_log(*app, "sleep resume: VPN был активен, останавливаем и запускаем реконнект");
    stop_engine_(*app);
    // cancel clears running and every attempt under way and sets the cancel mark, so a start
    // already in flight records nothing.
    if (auto state = app->state<SingBoxState>().lock())
        (*state)->cancel();
    app->shell().update_tray(false);

    auto last = before.last_connect();
    // No successful connect yet: there is nothing to repeat, so the interface is only reset.
    if (!last) {
        emit_reconnect_event(*app, kResetEvent);
        return;
    }
    // When the lock is poisoned, the attempt stays 0.
    SingBoxState::Attempt attempt = 0;
    if (auto state = app->state<SingBoxState>().lock())
        attempt = (*state)->begin_reconnect();
    emit_reconnect_event(*app, kReconnectingEvent);
    launch_worker_(*app, std::move(*last), attempt);
}

Result<void> install_resume_handler(const AppHandle& app, platform::NativeWindow main_window,
                                    const PowerWatch& watch) {
    if (!main_window)
        return Err("окно main не найдено");
    ResumeHandler& handler = process_handler();
    if (auto stored = handler.set_app(app); !stored)
        return stored;
    // The callback stamps each event with the steady clock's time.
    auto watched = watch(
        main_window, [&handler](platform::PowerEvent event) { handler.on_power_event(event, Clock::now()); });
    if (!watched)
        return watched;
    info("windows_power: подписка на выход из сна (WM_POWERBROADCAST)");
    return {};
}

// Production dependencies; tests call the four-argument overload with their own.
void sleep_reconnect_worker(AppHandle app, ConnectParams params, SingBoxState::Attempt attempt) {
    const auto deps = reconnect_deps(app);
    sleep_reconnect_worker(std::move(app), std::move(params), attempt, deps);
}

void sleep_reconnect_worker(AppHandle app, ConnectParams params, SingBoxState::Attempt attempt,
                            const ReconnectDeps& deps) {
    info("авто-реконнект после сна: ожидаем сеть...");
    write_debug_log(app, "sleep reconnect: ожидаем сеть...");
    for (int probe = 0; probe < kResumeNetworkProbes; ++probe) {
        deps.wait(std::chrono::milliseconds(500));
        // Each probe waits first, then checks that no disconnect has ended the attempt, then the
        // network.
        if (!still_under_way(app, attempt)) {
            info("авто-реконнект отменён пользователем");
            return;
        }
        if (!deps.network_up())
            continue;
        // A second look, because a disconnect may arrive while the network is being checked.
        if (!still_under_way(app, attempt)) {
            info("авто-реконнект отменён пользователем (после ожидания сети)");
            return;
        }
        info("авто-реконнект после сна: сеть поднялась, подключаемся...");
        write_debug_log(app, "sleep reconnect: сеть ОК, запускаем sing-box...");
        const auto outcome = reconnect_and_record(app, params, attempt, deps);
        // Refused or Cancelled: another start or the disconnect owns the tray and the events, so
        // the worker leaves them alone.
        if (outcome.kind() == StartOutcome::Kind::Refused || outcome.kind() == StartOutcome::Kind::Cancelled)
            return;
        if (outcome.ok()) {
            app.shell().update_tray(true);
            emit_reconnect_event(app, kReconnectedEvent);
            write_debug_log(app, "sleep reconnect: SUCCESS");
            info("авто-реконнект после сна: успешно");
        } else {
            app.shell().update_tray(false);
            emit_reconnect_event(app, kResetEvent);
            write_debug_log(app, "sleep reconnect: FAILED");
            warn("авто-реконнект после сна: ошибка подключения");
        }
        return;
    }
    warn("авто-реконнект: сеть не поднялась за 12с — отмена");
    give_up_reconnect(app, attempt, true);
}

void launch_sleep_reconnect_worker(AppHandle app, ConnectParams params, SingBoxState::Attempt attempt) {
    WorkerLaunch how;
    how.log_failure = [](const std::string& what) {
        logging::error(logging::kWindowsPowerTarget, "авто-реконнект прерван: " + what);
    };
    how.update_tray = true;
    // The worker marks `under_way` with its attempt before it runs; the lambda is mutable so the
    // parameters can be moved on.
    auto worker = [app, params = std::move(params), attempt](SingBoxState::Attempt& under_way) mutable {
        under_way = attempt;
        sleep_reconnect_worker(app, std::move(params), attempt);
    };
    // A failed launch gives the attempt up, so `connecting` does not stay set.
    if (auto launched = launch_reconnect_worker(app, std::move(worker), std::move(how)); !launched) {
        warn("авто-реконнект не запущен: " + launched.error());
        give_up_reconnect(app, attempt, true);
    }
}

} // namespace tolvex::engine
