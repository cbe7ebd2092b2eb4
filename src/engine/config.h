#pragma once
// The engine configuration: one function from the parsed link, the user's routing choices, the
// API hosts and the rule-set path to the complete text of "config.json"; its one side effect is
// the warning for an excluded site or an API host it leaves out. The relay host is resolved through
// the function the caller passes in, so the builder itself never touches the network.

#include "base/result.h"
#include "engine/link.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvex::engine {

inline constexpr std::string_view kTunAddress = "172.19.0.1/30";
inline constexpr std::string_view kTunInterfaceName = "Tolvex";
inline constexpr std::string_view kRulesetTag = "geoip-ru";

// Deployment values and fixed paths the configuration names.
struct ConfigSettings {
    std::string public_dns_server;       // host, or host:port
    std::string default_tls_server_name; // when the link names no "sni"
    std::string engine_log_path;         // the file the engine writes its own log to
};

// Turns the relay host into the address the outbound dials.
using AddressResolver = std::function<std::string(const std::string& host)>;

struct ConfigInputs {
    LinkParams link;
    bool bypass_ru = false;
    std::vector<std::string> excluded_apps;
    std::vector<std::string> excluded_domains;
    std::vector<std::string> api_hosts; // routed direct in their order, repeats kept
    std::string ruleset_path;           // empty: no geographic rule-set
};

// The configuration text (sorted keys, 2-space indentation, no final line feed), or
// "missing server host", "bad port", "missing uuid", checked in that order before any lookup.
// Empty excluded applications are dropped; the excluded sites and the API hosts go in as
// excluded_site_domains and api_host_domains give them.
Result<std::string> build_singbox_config(const ConfigInputs& inputs, const ConfigSettings& settings,
                                         const AddressResolver& resolve);

// The excluded sites as the engine compares names, in ASCII form (net::domain_ascii_form: "пример.рф"
// as "xn--e1afmkfd.xn--p1ai"), in their order. Empty ones are dropped (an empty suffix would match
// every site), and so is one that is no host name, with a warning. A list it made comes back
// unchanged and without a warning, so a caller may take what the configuration will hold from it
// beforehand.
std::vector<std::string> excluded_site_domains(const std::vector<std::string>& sites);
// The API hosts in the same form (net::host_ascii_form, a port kept), in their order with their
// repeats; one that is no host is dropped with a warning. Like the sites, a list it made comes
// back unchanged.
std::vector<std::string> api_host_domains(const std::vector<std::string>& hosts);

// "reality", "ws+tls (CDN)" or "{type}+{security}"; names the link in one log line.
std::string protocol_label(const LinkParams& link);

// Decimal 0 to 65535: digits with one optional leading "+", leading zeros allowed.
std::optional<std::uint16_t> parse_port(std::string_view text);

// Four decimal numbers 0 to 255 without leading zeros, joined by dots.
bool is_ipv4_literal(std::string_view text);
// An IPv6 address without brackets (an embedded dotted quad allowed at the end).
bool is_ipv6_literal(std::string_view text);

} // namespace tolvex::engine
