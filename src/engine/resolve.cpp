/*
 * Turns a relay host into the address handed to the engine. IPv4 and IPv6 literals pass through
 * unchanged, and a bracketed IPv6 literal loses its brackets. Other names are first asked of a
 * DNS-over-HTTPS resolver through its JSON API, keeping the first A record. If that gives nothing,
 * the system lookup's first IPv4 answer is used. When every step fails, the name is returned as
 * given.
 */
#include "engine/resolve.h"

#include "engine/config.h"
#include "net/https.h"
#include "platform/network.h"

#include <chrono>
#include <nlohmann/json.hpp>

namespace tolvex::engine {
namespace {

// Unreserved characters stay; every other byte becomes %XX, so a host text can never add
// query keys or change the path.
std::string percent_encoded(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // The high nibble, then the low one. A space (0x20) becomes "%20", '&' becomes "%26"
            // and ':' becomes "%3A".
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out;
}

std::optional<std::string> ask_doh(const std::string& host, const std::string& doh_resolver) {
    net::Request request;
    request.url = doh_query_url(doh_resolver, host);
    request.headers = {{"Accept", "application/dns-json"}};
    request.timeout = std::chrono::seconds(5);
    const auto answer = net::send(request);
    // A failed request, an HTTP error status or a missing body all yield nothing. The caller then
    // falls back to the system lookup.
    if (!answer || answer->status >= 400 || !answer->body)
        return std::nullopt;
    return first_doh_ipv4(*answer->body);
}

} // namespace

std::string doh_query_url(std::string_view doh_resolver, std::string_view host) {
    return "https://" + std::string(doh_resolver) + "/dns-query?name=" + percent_encoded(host) + "&type=A";
}

std::optional<std::string> first_doh_ipv4(std::string_view body) {
    // With exceptions off, a malformed body parses to a discarded value that is not an object, so
    // it yields nothing instead of throwing.
    const auto json = nlohmann::json::parse(body, nullptr, false);
    if (!json.is_object() || !json.contains("Answer") || !json["Answer"].is_array())
        return std::nullopt;
    for (const auto& answer : json["Answer"]) {
        if (!answer.is_object() || !answer.contains("type") || !answer.contains("data"))
            continue;
        const auto& type = answer["type"];
        const auto& data = answer["data"];
        // Type 1 is the DNS A record. Entries such as CNAME answers are skipped, and so is any
        // data that is not an IPv4 literal, so the first usable address wins.
        if (type.is_number_integer() && type == 1 && data.is_string() &&
            is_ipv4_literal(data.get<std::string>()))
            return data.get<std::string>();
    }
    return std::nullopt;
}

std::string resolve_server_address(const std::string& host, const std::string& doh_resolver,
                                   const SystemLookup& system_lookup) {
    if (is_ipv4_literal(host) || is_ipv6_literal(host))
        return host;
    // A link may write an IPv6 relay the way URLs do; the engine wants the bare address.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']' &&
        is_ipv6_literal(std::string_view(host).substr(1, host.size() - 2)))
        return host.substr(1, host.size() - 2);
    if (auto address = ask_doh(host, doh_resolver))
        return *address;
    // IPv6 answers from the system are passed over; only an IPv4 address is taken here.
    for (const auto& address : system_lookup(host))
        if (is_ipv4_literal(address))
            return address;
    return host;
}

std::string resolve_server_address(const std::string& host, const std::string& doh_resolver) {
    // The default lookup is the platform's own resolver. Tests can pass their own SystemLookup to
    // the three-argument overload.
    return resolve_server_address(host, doh_resolver, platform::resolve_host_addresses);
}

} // namespace tolvex::engine
