/*
 * Keeps the shared DomainState behind the app's guarded lock: the user's manual host and the host
 * of the last successful request. From it and the deployment's built-in hosts it derives the
 * ordered host lists, log labels and redactions. remember_domain and forget_domain update the
 * remembered host. set_manual_domain and clear_manual_domain change the manual host and drop the
 * remembered one, so it no longer leads the candidates. Each function holds the lock only while
 * copying or storing, so two calls in a row may see different states.
 */
#include "api/domain.h"

#include "base/text.h"
#include "net/domain_name.h"
#include "net/https.h"

#include <algorithm>

namespace tolvex::api {
namespace {

Guarded<DomainState>& domain_state(const AppHandle& app) {
    return app.state<DomainState>();
}

// A copy of one field; nothing when the lock is poisoned or the field holds an empty text.
std::optional<std::string> read_field(const AppHandle& app, std::optional<std::string> DomainState::*field) {
    // A poisoned lock, an unset field and an empty field all read as nothing, so callers never
    // push an empty host.
    auto lock = domain_state(app).lock();
    if (!lock || !((**lock).*field) || ((**lock).*field)->empty())
        return std::nullopt;
    return (**lock).*field;
}

} // namespace

void remember_domain(const AppHandle& app, std::string host) {
    if (auto lock = domain_state(app).lock())
        (*lock)->resolved_domain = std::move(host);
}

void forget_domain(const AppHandle& app) {
    if (auto lock = domain_state(app).lock())
        (*lock)->resolved_domain.reset();
}

std::vector<std::string> base_domains(const AppHandle& app) {
    std::vector<std::string> hosts;
    // The manual host leads, and repeats are kept: a manual host equal to primary p with fallback
    // f gives [p, p, f].
    if (auto manual = read_field(app, &DomainState::manual_domain))
        hosts.push_back(std::move(*manual));
    hosts.push_back(app.deployment().primary_api_domain);
    hosts.push_back(app.deployment().fallback_api_domain);
    return hosts;
}

std::vector<std::string> candidate_domains(const AppHandle& app) {
    std::vector<std::string> hosts;
    if (auto resolved = read_field(app, &DomainState::resolved_domain))
        hosts.push_back(std::move(*resolved));
    // The linear search keeps the first occurrence. With remembered f, no manual host, primary p
    // and fallback f, the result is [f, p].
    for (auto& host : base_domains(app)) {
        if (std::find(hosts.begin(), hosts.end(), host) == hosts.end())
            hosts.push_back(std::move(host));
    }
    return hosts;
}

std::string_view domain_label(const AppHandle& app, std::string_view host) {
    bool manual = false;
    // The lock is released before the deployment comparisons. The manual check runs first, so a
    // manual host equal to a built-in one is labelled manual.
    if (auto lock = domain_state(app).lock())
        manual = (*lock)->manual_domain && *(*lock)->manual_domain == host;
    if (manual)
        return "manual";
    if (host == app.deployment().fallback_api_domain)
        return "fallback";
    if (host == app.deployment().primary_api_domain)
        return "primary";
    return "manual";
}

std::vector<text::Replacement> domain_redactions(const AppHandle& app) {
    std::vector<text::Replacement> redactions;
    // The manual host is replaced first, so when it equals a built-in host its placeholder wins
    // and the later entry finds nothing left.
    if (auto manual = read_field(app, &DomainState::manual_domain))
        redactions.push_back({*manual, "[api:manual]"});
    const Deployment& deployment = app.deployment();
    redactions.push_back({deployment.primary_api_domain, "[api:primary]"});
    redactions.push_back({deployment.fallback_api_domain, "[api:fallback]"});
    for (const auto& server : deployment.server_domains)
        redactions.push_back({server, "[server]"});
    return redactions;
}

std::string redact_domains(const AppHandle& app, std::string_view text) {
    std::string out(text);
    for (const auto& redaction : domain_redactions(app))
        out = text::replace_all(out, redaction.from, redaction.to);
    return out;
}

bool probe_domain(std::string_view host, std::chrono::milliseconds timeout) {
    auto url = net::https_url(host, "/api/health");
    if (!url)
        return false;
    net::Request request;
    request.url = std::move(*url);
    request.timeout = timeout;
    // Only whether an answer arrives matters, so the body is left unread.
    request.read_body = false;
    return net::send(request).ok();
}

std::optional<std::string> get_manual_domain(const AppHandle& app) {
    auto lock = domain_state(app).lock();
    if (!lock)
        return std::nullopt;
    return (*lock)->manual_domain;
}

Result<void> set_manual_domain(const AppHandle& app, std::string_view host) {
    std::string trimmed = text::trim_white_space(host);
    // Empty after trimming means clearing the manual host. Text that is not empty must pass both
    // checks: " api.example.org:8443 " trims to a host with a port and is stored.
    if (!trimmed.empty() && !(net::is_bare_host(trimmed) && net::host_ascii_form(trimmed)))
        return Err(std::string(kNotAHost));
    // With a poisoned lock nothing is stored, and success is still returned.
    if (auto lock = domain_state(app).lock()) {
        (*lock)->manual_domain = trimmed.empty() ? std::nullopt : std::optional(std::move(trimmed));
        (*lock)->resolved_domain.reset();
    }
    return {};
}

void clear_manual_domain(const AppHandle& app) {
    if (auto lock = domain_state(app).lock()) {
        (*lock)->manual_domain.reset();
        (*lock)->resolved_domain.reset();
    }
}

} // namespace tolvex::api
