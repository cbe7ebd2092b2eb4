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
    put_under_way();
    return Admission::Admitted;
}

SingBoxState::Attempt SingBoxState::begin_reconnect() {
    return put_under_way();
}

SingBoxState::Attempt SingBoxState::put_under_way() {
    under_way_.insert(++attempt_);
    value_.connecting = true;
    return attempt_;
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
    // The outcome answers every connect under way: a reconnect begun meanwhile sees its own
    // attempt ended and does not start a second engine.
    under_way_.clear();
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

void SingBoxState::abandon_connect(Attempt attempt) {
    under_way_.erase(attempt);
    value_.connecting = !under_way_.empty();
}

void SingBoxState::cancel() {
    value_.running = false;
    under_way_.clear();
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

StartOutcome record_start_outcome(const AppHandle& app, const StartRequest& request, StartOutcome outcome,
                                  SingBoxState::Attempt attempt) {
    auto state = app.state<SingBoxState>().lock();
    if (!state)
        return outcome;
    if (outcome.kind() == StartOutcome::Kind::Refused) {
        (*state)->abandon_connect(attempt);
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
