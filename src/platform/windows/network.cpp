#include "platform/network.h"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace tolvex::platform {
namespace {

// Winsock must be started once per process before its first use.
bool winsock_ready() {
    static const bool ready = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return ready;
}

} // namespace

std::vector<std::string> resolve_host_addresses(const std::string& host) {
    if (!winsock_ready())
        return {};
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), "0", &hints, &found) != 0)
        return {};
    std::vector<std::string> addresses;
    for (const addrinfo* a = found; a; a = a->ai_next) {
        char text[INET6_ADDRSTRLEN] = {};
        void* raw = a->ai_family == AF_INET
                        ? static_cast<void*>(&reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr)
                        : static_cast<void*>(&reinterpret_cast<sockaddr_in6*>(a->ai_addr)->sin6_addr);
        if ((a->ai_family == AF_INET || a->ai_family == AF_INET6) &&
            inet_ntop(a->ai_family, raw, text, sizeof text))
            addresses.emplace_back(text);
    }
    freeaddrinfo(found);
    return addresses;
}

bool tcp_connects(const std::string& address, std::uint16_t port, std::chrono::milliseconds timeout) {
    if (!winsock_ready())
        return false;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
        return false;
    SOCKET s = socket(found->ai_family, SOCK_STREAM, IPPROTO_TCP);
    bool connected = false;
    if (s != INVALID_SOCKET) {
        u_long non_blocking = 1;
        ioctlsocket(s, FIONBIO, &non_blocking);
        if (connect(s, found->ai_addr, static_cast<int>(found->ai_addrlen)) == 0) {
            connected = true;
        } else if (WSAGetLastError() == WSAEWOULDBLOCK) {
            fd_set writable, failed;
            FD_ZERO(&writable);
            FD_ZERO(&failed);
            FD_SET(s, &writable);
            FD_SET(s, &failed);
            timeval limit{static_cast<long>(timeout.count() / 1000),
                          static_cast<long>(timeout.count() % 1000 * 1000)};
            connected = select(0, nullptr, &writable, &failed, &limit) == 1 && FD_ISSET(s, &writable);
        }
        closesocket(s);
    }
    freeaddrinfo(found);
    return connected;
}

} // namespace tolvex::platform
