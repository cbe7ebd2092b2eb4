#pragma once
// The relay's address before each engine start: the DNS-over-HTTPS resolver first, then the
// system resolver, else the host name itself (the engine then resolves it on its own).
// Blocks for up to 5 s plus the system resolver's time; any thread; never fails.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvex::engine {

// The system resolver's addresses for a host, in its order.
using SystemLookup = std::function<std::vector<std::string>(const std::string& host)>;

// An IP literal unchanged (an IPv6 one without its brackets), else the first IPv4 answer of
// the resolver at `doh_resolver` (one GET, 5 s, no retry), else the first IPv4 address of the
// system resolver, else the host.
std::string resolve_server_address(const std::string& host, const std::string& doh_resolver,
                                   const SystemLookup& system_lookup);
std::string resolve_server_address(const std::string& host, const std::string& doh_resolver);

// "https://{resolver}/dns-query?name={host, percent-encoded}&type=A".
std::string doh_query_url(std::string_view doh_resolver, std::string_view host);

// The "data" of the first element of "Answer" whose "type" is the integer 1 and whose "data"
// is an IPv4 dotted quad.
std::optional<std::string> first_doh_ipv4(std::string_view body);

} // namespace tolvex::engine
