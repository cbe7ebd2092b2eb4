#pragma once
// The API-host state of the running application and what derives from it: the order in which a
// request tries the hosts, the hosts routed around the tunnel, the hosts' log labels, the
// redaction of host names in support texts and the health probe of a host the user typed in.
//
// Every function may be called from any thread. Each one takes the DomainState lock only to copy
// a field out or store a new value; a poisoned lock reads as an empty state and stores nothing.
// The DomainState must be registered in the app handle before the first call (a start-up
// invariant).

#include "base/result.h"
#include "base/text.h"
#include "core/app_handle.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvex::api {

inline constexpr std::chrono::milliseconds kProbeTimeout{10000};

struct DomainState {
    std::optional<std::string> manual_domain;   // the host the user chose, trimmed, never empty
    std::optional<std::string> resolved_domain; // the host of the most recent successful request
};

void remember_domain(const AppHandle& app, std::string host);
void forget_domain(const AppHandle& app);

// The manual host (when set), then the primary and the fallback host; repeats are kept.
std::vector<std::string> base_domains(const AppHandle& app);

// The remembered host first, then base_domains without repeats (exact byte equality).
std::vector<std::string> candidate_domains(const AppHandle& app);

// "manual", "primary" or "fallback"; a host that is neither built-in host counts as manual.
std::string_view domain_label(const AppHandle& app, std::string_view host);

// Replaces the manual, primary, fallback and server host names by their placeholders.
std::string redact_domains(const AppHandle& app, std::string_view text);
// The replacements redact_domains makes, in its order, as the hosts stand now: for a text too
// long to hold at once (text::StreamingReplacer).
std::vector<text::Replacement> domain_redactions(const AppHandle& app);

// True when GET /api/health on the host gives any HTTP answer within the timeout, whatever its
// status. A host that is not a bare host name or IP literal (with an optional port) never goes
// into a URL: false. Blocking; touches no state.
bool probe_domain(std::string_view host, std::chrono::milliseconds timeout = kProbeTimeout);

inline constexpr std::string_view kNotAHost = "Некорректный домен API: укажите имя хоста или IP-адрес";

std::optional<std::string> get_manual_domain(const AppHandle& app);
// Stores the host trimmed of Unicode white space (absent when nothing is left) and clears the
// remembered host. A host that no request could address or the tunnel's API rule could name
// (net::is_bare_host and net::host_ascii_form: a host name or an IP address, either with a port)
// is refused with kNotAHost and changes nothing.
Result<void> set_manual_domain(const AppHandle& app, std::string_view host);
void clear_manual_domain(const AppHandle& app);

} // namespace tolvex::api
