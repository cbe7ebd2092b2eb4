#include "engine/state.h"

#include "base/logging.h"

namespace tolvex::singbox {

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
    return Admission::Admitted;
}

void SingBoxState::begin_reconnect() {
    value_.connecting = true;
}

void SingBoxState::record_outcome(const StartRequest& request, bool succeeded, ConnectOrigin origin) {
    value_.connecting = false;
    value_.running = succeeded;
    if (!succeeded)
        return;
    value_.last_url = request.url;
    if (origin == ConnectOrigin::User)
        value_.last_relay_host = request.preferred_relay_host;
    // The sites this tunnel routes around, so that the next exit record and the next resume
    // reconnect keep them.
    value_.last_excluded_domains = request.excluded_domains;
}

void SingBoxState::abandon_connect() {
    value_.connecting = false;
}

void SingBoxState::cancel() {
    value_.running = false;
    value_.connecting = false;
}

SingBoxState::Observation SingBoxState::observe_engine(bool alive) {
    if (value_.connecting)
        return {{value_.running, true}, false};
    if (alive == value_.running)
        return {{alive, false}, false};
    value_.running = alive;
    return {{alive, false}, true};
}

bool record_start_outcome(const AppHandle& app, const StartRequest& request, const Result<void>& outcome,
                          ConnectOrigin origin) {
    if (is_refused_start(outcome))
        return false;
    if (auto state = app.state<SingBoxState>().lock())
        (*state)->record_outcome(request, outcome.ok(), origin);
    return true;
}

std::string vpn_status_json(const VpnStatus& status) {
    return std::string("{\"running\":") + (status.running ? "true" : "false") +
           ",\"connecting\":" + (status.connecting ? "true" : "false") + "}";
}

} // namespace tolvex::singbox
