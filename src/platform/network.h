#pragma once
// The two network questions the engine control asks the operating system: what the system
// resolver says about a host, and whether a TCP connection opens. Any thread; each call blocks.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace tolvex::platform {

// The addresses the system resolver gives for the host, in its order, as text (IPv4 dotted
// quads and IPv6 without brackets); empty when it fails.
std::vector<std::string> resolve_host_addresses(const std::string& host);

// Whether a TCP connection to the address and port opens within the timeout. The connection is
// closed at once; nothing is sent.
bool tcp_connects(const std::string& address, std::uint16_t port, std::chrono::milliseconds timeout);

} // namespace tolvex::platform
