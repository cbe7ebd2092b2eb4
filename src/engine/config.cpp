/*
 * Builds the engine's JSON configuration text from parsed VLESS link parameters, the user's
 * routing inputs and deployment settings, and holds the small checks it needs for ports and IP
 * literals. build_singbox_config first checks the link's _server, _port and _uuid entries. It then
 * resolves the server through the caller's resolver and assembles DNS rules, ordered route rules,
 * an optional local rule-set, the vless outbound with its TLS and transport objects, and a tun
 * inbound. The IP literal checks decide whether the resolved relay address becomes an excluded
 * host route. The site and API host lists pass through ascii_forms, which logs one warning for
 * each entry it drops.
 */
#include "engine/config.h"

#include "base/logging.h"
#include "base/utf8.h"
#include "engine/text.h"
#include "net/domain_name.h"

#include <nlohmann/json.hpp>

namespace tolvex::engine {
namespace {

using nlohmann::json;

// Returns a pointer into the map, or null when the key is absent; the pointer stays valid only
// while the map is not modified.
const std::string* find(const LinkParams& link, const char* key) {
    const auto it = link.find(key);
    return it == link.end() ? nullptr : &it->second;
}

// An absent key yields the fallback, but a present empty value is returned as the empty string and
// is not replaced.
std::string value_or(const LinkParams& link, const char* key, std::string fallback) {
    const std::string* value = find(link, key);
    return value ? *value : std::move(fallback);
}

bool present_and_not_empty(const LinkParams& link, const char* key) {
    const std::string* value = find(link, key);
    return value && !value->empty();
}

// Keeps order and duplicates; only strings of length zero are removed, so a string of spaces is
// kept.
std::vector<std::string> without_empty(const std::vector<std::string>& items) {
    std::vector<std::string> kept;
    for (const auto& item : items)
        if (!item.empty())
            kept.push_back(item);
    return kept;
}

// Accepts 1 to 3 ASCII digits with no leading zero unless the part is just "0": "0" and "255"
// pass, while "00", "01" and "256" fail. Three digits keep the value below 1000, so the int cannot
// overflow.
bool is_decimal_octet(std::string_view part) {
    if (part.empty() || part.size() > 3 || (part.size() > 1 && part[0] == '0'))
        return false;
    int value = 0;
    for (char c : part) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    return value <= 255;
}

// One to four hex digits in either case; an empty group, which a doubled or trailing single colon
// produces, is rejected.
bool is_hex_group(std::string_view group) {
    if (group.empty() || group.size() > 4)
        return false;
    for (char c : group)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    return true;
}

// The groups of one side of "::"; an embedded dotted quad (only at the very end) counts as two.
std::optional<int> count_groups(std::string_view side, bool may_end_in_ipv4) {
    // An empty side, as on either end of "::" in "::1", has zero groups.
    if (side.empty())
        return 0;
    int groups = 0;
    while (true) {
        // Walks the side group by group; only the final group, the one with no colon after it, may
        // be a dotted quad, and only when may_end_in_ipv4 is set.
        const auto colon = side.find(':');
        const std::string_view group = side.substr(0, colon);
        if (colon == std::string_view::npos) {
            if (may_end_in_ipv4 && group.find('.') != std::string_view::npos)
                return is_ipv4_literal(group) ? std::optional<int>(groups + 2) : std::nullopt;
            return is_hex_group(group) ? std::optional<int>(groups + 1) : std::nullopt;
        }
        // A trailing colon leaves an empty final group and a leading one an empty first group;
        // both are rejected, here or in the final check.
        if (!is_hex_group(group))
            return std::nullopt;
        ++groups;
        side.remove_prefix(colon + 1);
    }
}

// Only ws, httpupgrade and grpc get a transport object; any other type, the default tcp included,
// gives null so that the caller adds no transport key.
json transport_object(const LinkParams& link) {
    const std::string type = value_or(link, "type", "tcp");
    if (type == "ws") {
        json transport = {{"path", value_or(link, "path", "/")}, {"type", "ws"}};
        // ws carries the host as a Host header, while httpupgrade below takes it as its own host
        // field; an empty host adds neither.
        if (present_and_not_empty(link, "host"))
            transport["headers"] = {{"Host", *find(link, "host")}};
        return transport;
    }
    if (type == "httpupgrade") {
        json transport = {{"path", value_or(link, "path", "/")}, {"type", "httpupgrade"}};
        if (present_and_not_empty(link, "host"))
            transport["host"] = *find(link, "host");
        return transport;
    }
    if (type == "grpc")
        return {{"service_name", value_or(link, "serviceName", "")}, {"type", "grpc"}};
    return nullptr;
}

// uTLS is always on, with the link's fp or "chrome"; server_name falls back to the deployment
// default only when sni is absent, not when it is empty.
json tls_object(const LinkParams& link, const ConfigSettings& settings) {
    json tls = {
        {"enabled", true},
        {"server_name", value_or(link, "sni", settings.default_tls_server_name)},
        {"utls", {{"enabled", true}, {"fingerprint", value_or(link, "fp", "chrome")}}},
    };
    // A pbk parameter turns on reality even when security names something else; a missing pbk or
    // sid is written as an empty string.
    const bool reality = value_or(link, "security", "") == "reality" || present_and_not_empty(link, "pbk");
    if (reality)
        tls["reality"] = {
            {"enabled", true},
            {"public_key", value_or(link, "pbk", "")},
            {"short_id", value_or(link, "sid", "")},
        };
    return tls;
}

// "host:port" splits into both; a bare host (or an IPv6 literal) has no port.
std::pair<std::string, std::optional<std::uint16_t>> split_host_port(const std::string& value) {
    const auto colon = value.rfind(':');
    if (colon == std::string::npos || value.find(':') != colon)
        return {value, std::nullopt};
    const auto port = parse_port(std::string_view(value).substr(colon + 1));
    if (!port)
        return {value, std::nullopt};
    return {value.substr(0, colon), port};
}

// The remote DNS server is reached through the proxy outbound; server_port is written only when a
// port was split off.
json remote_dns_server(const ConfigSettings& settings) {
    const auto [host, port] = split_host_port(settings.public_dns_server);
    json server = {{"detour", "proxy"}, {"server", host}, {"tag", "remote"}, {"type", "udp"}};
    if (port)
        server["server_port"] = *port;
    return server;
}

// The relay address as an excluded route: a host route for an IP address, nothing for a name.
json excluded_routes(const std::string& address) {
    if (is_ipv4_literal(address))
        return json::array({address + "/32"});
    if (is_ipv6_literal(address))
        return json::array({address + "/128"});
    return json::array();
}

// The entries in the ASCII form `ascii_form` gives, in their order; one that has none is left out
// whole, never written half converted, with a warning that names it as `dropped`.
std::vector<std::string> ascii_forms(const std::vector<std::string>& entries,
                                     std::optional<std::string> (*ascii_form)(std::string_view),
                                     std::string_view dropped) {
    std::vector<std::string> forms;
    for (const auto& entry : entries) {
        // Each dropped entry gets its own warning, in input order, and the kept entries keep their
        // relative order.
        if (auto ascii = ascii_form(entry))
            forms.push_back(std::move(*ascii));
        else
            logging::warn(logging::kSingboxTarget,
                          std::string(dropped) + ": " + debug_quoted(text::to_utf8_lossy(entry)));
    }
    return forms;
}

} // namespace

// Empty sites are removed before conversion, so they are dropped without a warning while other
// rejected sites are logged.
std::vector<std::string> excluded_site_domains(const std::vector<std::string>& sites) {
    return ascii_forms(without_empty(sites), net::domain_ascii_form,
                       "Domain exclusion dropped, not a domain name");
}

// Empty hosts are not filtered first, so an empty host goes to host_ascii_form and is kept or
// warned about as that function decides.
std::vector<std::string> api_host_domains(const std::vector<std::string>& hosts) {
    return ascii_forms(hosts, net::host_ascii_form, "API host dropped, not a host name");
}

// Accumulates digit by digit and stops as soon as the value passes 65535, so a long digit string
// cannot overflow. Example: "+0080" gives 80; "+" alone, "-1" and "65536" give nothing.
std::optional<std::uint16_t> parse_port(std::string_view text) {
    if (text.starts_with('+'))
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    unsigned long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<unsigned long>(c - '0');
        if (value > 65535)
            return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

bool is_ipv4_literal(std::string_view text) {
    // Each of the first three parts must end at a dot and the fourth must contain none; the check
    // fails when these disagree. Example: "1.2.3" fails at its third part and "1.2.3.4.5" at its
    // fourth.
    for (int part = 0; part < 4; ++part) {
        const auto dot = text.find('.');
        if ((part < 3) == (dot == std::string_view::npos))
            return false;
        if (!is_decimal_octet(text.substr(0, dot)))
            return false;
        // After the fourth part the whole remainder is consumed; it was already checked to hold no
        // dot.
        text.remove_prefix(part < 3 ? dot + 1 : text.size());
    }
    return true;
}

bool is_ipv6_literal(std::string_view text) {
    // Without "::" the address needs exactly eight groups, a trailing dotted quad counting as two.
    // With one "::" the explicit groups on both sides may total at most seven, so the gap stands
    // for at least one group; a second "::" is rejected.
    const auto gap = text.find("::");
    if (gap == std::string_view::npos) {
        const auto groups = count_groups(text, true);
        return groups && *groups == 8;
    }
    if (text.find("::", gap + 1) != std::string_view::npos)
        return false;
    const std::string_view left = text.substr(0, gap);
    const std::string_view right = text.substr(gap + 2);
    const auto left_groups = count_groups(left, false);
    const auto right_groups = count_groups(right, true);
    return left_groups && right_groups && *left_groups + *right_groups <= 7;
}

// The three required entries are checked before the resolver runs, so a rejected link never causes
// a lookup. Only _port is validated; _server and _uuid need only be present and may be empty.
Result<std::string> build_singbox_config(const ConfigInputs& inputs, const ConfigSettings& settings,
                                         const AddressResolver& resolve) {
    const LinkParams& link = inputs.link;
    const std::string* server = find(link, "_server");
    if (!server)
        return Err("missing server host");
    const std::string* port_text = find(link, "_port");
    const auto port = port_text ? parse_port(*port_text) : std::nullopt;
    if (!port)
        return Err("bad port");
    const std::string* uuid = find(link, "_uuid");
    if (!uuid)
        return Err("missing uuid");

    const std::vector<std::string> excluded_apps = without_empty(inputs.excluded_apps);
    const std::vector<std::string> excluded_domains = excluded_site_domains(inputs.excluded_domains);
    const std::vector<std::string> api_hosts = api_host_domains(inputs.api_hosts);
    // The rule-set is used only when bypass is on and a path was supplied; bypass without a path
    // still keeps the suffix rules.
    const bool with_ruleset = inputs.bypass_ru && !inputs.ruleset_path.empty();
    const json ru_suffixes = json::array({".ru", ".xn--p1ai"});

    // The resolver's result serves both as the outbound's server and as the tun route exclusion,
    // so the two always name the same address.
    const std::string address = resolve(*server);

    // With bypass on, names under the two suffixes are resolved by the local server; every other
    // name falls to the remote server, which goes through the proxy.
    json dns_rules = json::array();
    if (inputs.bypass_ru)
        dns_rules.push_back({{"domain_suffix", ru_suffixes}, {"server", "local"}});

    // Rules are written in this order: sniffing and DNS hijacking first, then private addresses,
    // API hosts, excluded sites, the suffixes, the rule-set and the applications, all sent direct;
    // traffic that matches none of them goes to route.final, the proxy.
    json rules = json::array();
    rules.push_back({{"action", "sniff"}});
    rules.push_back({{"action", "hijack-dns"}, {"protocol", "dns"}});
    rules.push_back({{"ip_is_private", true}, {"outbound", "direct"}});
    if (!api_hosts.empty())
        rules.push_back({{"domain_suffix", api_hosts}, {"outbound", "direct"}});
    if (!excluded_domains.empty())
        rules.push_back({{"domain_suffix", excluded_domains}, {"outbound", "direct"}});
    if (inputs.bypass_ru)
        rules.push_back({{"domain_suffix", ru_suffixes}, {"outbound", "direct"}});
    if (with_ruleset)
        rules.push_back({{"outbound", "direct"}, {"rule_set", json::array({kRulesetTag})}});
    if (!excluded_apps.empty())
        rules.push_back({{"outbound", "direct"}, {"process_name", excluded_apps}});

    json rule_sets = json::array();
    if (with_ruleset)
        rule_sets.push_back(
            {{"format", "binary"}, {"path", inputs.ruleset_path}, {"tag", kRulesetTag}, {"type", "local"}});

    // nlohmann::json keeps object keys sorted, which gives the sorted output the header promises
    // whatever order the keys are written in here.
    json relay = {
        {"server", address}, {"server_port", *port}, {"tag", "proxy"}, {"type", "vless"}, {"uuid", *uuid},
    };
    if (present_and_not_empty(link, "flow"))
        relay["flow"] = *find(link, "flow");
    // TLS is added unless security is exactly "none"; an absent or empty security still gets TLS.
    if (value_or(link, "security", "") != "none")
        relay["tls"] = tls_object(link, settings);
    if (json transport = transport_object(link); !transport.is_null())
        relay["transport"] = std::move(transport);

    // find_process is on exactly when a process_name rule was added.
    const json config = {
        {"dns",
         {
             {"final", "remote"},
             {"rules", std::move(dns_rules)},
             {"servers", json::array({remote_dns_server(settings), {{"tag", "local"}, {"type", "local"}}})},
             {"strategy", "ipv4_only"},
         }},
        {"inbounds", json::array({{
                         {"address", json::array({kTunAddress})},
                         {"auto_route", true},
                         {"interface_name", kTunInterfaceName},
                         {"route_exclude_address", excluded_routes(address)},
                         {"stack", "mixed"},
                         {"tag", "tun-in"},
                         {"type", "tun"},
                     }})},
        {"log", {{"level", "info"}, {"output", settings.engine_log_path}}},
        {"outbounds", json::array({std::move(relay), {{"tag", "direct"}, {"type", "direct"}}})},
        {"route",
         {
             {"auto_detect_interface", true},
             {"default_domain_resolver", "local"},
             {"final", "proxy"},
             {"find_process", !excluded_apps.empty()},
             {"rule_set", std::move(rule_sets)},
             {"rules", std::move(rules)},
         }},
    };
    // dump throws on strings that are not valid UTF-8 under its default error handler; that case
    // comes back here as an error result rather than an exception.
    try {
        return config.dump(2);
    } catch (const json::exception& e) {
        return Err(e.what());
    }
}

// The reality test is the same one tls_object uses, so the label agrees with the TLS section
// written. Example: type ws with security tls gives "ws+tls (CDN)", and no type with no security
// gives "tcp+none".
std::string protocol_label(const LinkParams& link) {
    const std::string security = value_or(link, "security", "");
    const std::string type = value_or(link, "type", "tcp");
    if (security == "reality" || present_and_not_empty(link, "pbk"))
        return "reality";
    if (type == "ws" && security == "tls")
        return "ws+tls (CDN)";
    return type + "+" + (security.empty() ? "none" : security);
}

} // namespace tolvex::engine
