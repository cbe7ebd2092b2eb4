/*
 * Checks the Linux network helpers. `tcp_connects` must succeed only for a literal address with
 * something listening on the port, and `resolve_host_addresses` must go through the system
 * resolver. `ListeningPort` supplies a loopback port that accepts connections into its backlog but
 * never serves them.
 */
#include "fixtures/fake_service.h"
#include "platform/network.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tolvex::platform {
namespace {

using namespace std::chrono_literals;

// A loopback port that accepts connections into its backlog without ever serving them.
class ListeningPort {
public:
    ListeningPort() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The port is left at zero, so bind lets the kernel choose a free one, and getsockname
        // below reads back which one it chose.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length);
        ::listen(fd_, 4);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~ListeningPort() { ::close(fd_); }
    std::uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

std::uint16_t port_of(const std::string& host) {
    return static_cast<std::uint16_t>(std::stoi(host.substr(host.rfind(':') + 1)));
}

TEST(TcpConnects, OpensOnlyWhereSomethingListens) {
    ListeningPort listening;
    testing::RefusingPort refused;
    struct Case {
        const char* name;
        std::string address;
        std::uint16_t port;
        bool connects;
    };
    const std::vector<Case> cases{
        {"listening loopback port", "127.0.0.1", listening.port(), true},
        {"refused port", "127.0.0.1", port_of(refused.host()), false},
        {"a name is no address", "localhost", listening.port(), false},
        {"not an address at all", "", listening.port(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tcp_connects(c.address, c.port, 2000ms), c.connects);
    }
}

TEST(ResolveHostAddresses, AsksTheSystemResolver) {
    const auto localhost = resolve_host_addresses("localhost");
    EXPECT_NE(std::find(localhost.begin(), localhost.end(), "127.0.0.1"), localhost.end());
    // The empty label between the two dots makes the name invalid, so no addresses come back.
    EXPECT_TRUE(resolve_host_addresses("name that cannot exist..invalid").empty());
}

} // namespace
} // namespace tolvex::platform
