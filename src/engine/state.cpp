#include "engine/state.h"

#include "base/logging.h"

namespace tolvex::engine {

SingBoxState::Admission SingBoxState::admit_connect(const std::function<bool()>& engine_alive) {
    if (value_.running) {
        if (engine_alive())
            return Admission::AlreadyRunning;
        logging::warn(logging::kLibTarget, "state.running=true but sing-box not running — resetting");
        value_.running = false;
    }
    if (value_.connecting)
        return Admission::InProgress;
    value_.connecting = true;
    ++attempt_;
    return Admission::Admitted;
}

void SingBoxState::begin_reconnect() {
    value_.connecting = true;
    ++attempt_;
}

std::optional<ConnectParams> SingBoxSnapshot::last_connect() const {
    if (!last_url)
        return std::nullopt;
    return ConnectParams{*last_url, last_bypass_ru, last_excluded_apps, last_excluded_domains,
                         last_relay_host};
}

bool SingBoxState::record_outcome(const ConnectParams& params, bool succeeded, Attempt attempt) {
    // The cancel left nothing running and nothing under way; a newer connect may own both now.
    if (cancelled(attempt))
        return false;
    value_.connecting = false;
    value_.running = succeeded;
    if (!succeeded)
        return true;
    // The whole connection this tunnel was made with, so that the next exit record and the next
    // automatic reconnect keep what the user chose.
    value_.last_url = params.url;
    value_.last_bypass_ru = params.bypass_ru;
    value_.last_excluded_apps = params.excluded_apps;
    value_.last_excluded_domains = params.excluded_domains;
    value_.last_relay_host = params.preferred_relay_host;
    return true;
}

void SingBoxState::start_refused(Attempt attempt) {
    const bool earlier_all_cancelled = attempt > 1 && cancelled(attempt - 1);
    if (earlier_all_cancelled && !cancelled(attempt) && attempt == attempt_)
        value_.connecting = false;
}

void SingBoxState::abandon_connect(Attempt attempt) {
    if (!cancelled(attempt))
        value_.connecting = false;
}

void SingBoxState::cancel() {
    value_.running = false;
    value_.connecting = false;
    cancelled_through_ = attempt_;
}

SingBoxState::Observation SingBoxState::observe_engine(bool alive) {
    if (value_.connecting)
        return {{value_.running, true}, false};
    if (alive == value_.running)
        return {{alive, false}, false};
    value_.running = alive;
    return {{alive, false}, true};
}

StartRequest cancellable(StartRequest request, const AppHandle& app, SingBoxState::Attempt attempt) {
    request.cancelled = [app, attempt] {
        auto state = app.state<SingBoxState>().lock();
        return state && (*state)->cancelled(attempt);
    };
    return request;
}

SingBoxState::Attempt current_attempt(const AppHandle& app) {
    auto state = app.state<SingBoxState>().lock();
    return state ? (*state)->attempt() : 0;
}

StartOutcome record_start_outcome(const AppHandle& app, const StartRequest& request, StartOutcome outcome,
                                  SingBoxState::Attempt attempt) {
    auto state = app.state<SingBoxState>().lock();
    if (!state)
        return outcome;
    if (outcome.kind() == StartOutcome::Kind::Refused) {
        (*state)->start_refused(attempt);
        return outcome;
    }
    if (!(*state)->record_outcome(request, outcome.ok(), attempt))
        return StartOutcome::cancelled();
    return outcome;
}

std::string vpn_status_json(const VpnStatus& status) {
    return std::string("{\"running\":") + (status.running ? "true" : "false") +
           ",\"connecting\":" + (status.connecting ? "true" : "false") + "}";
}

} // namespace tolvex::engine
