/*
 * Tests how a server host becomes an address to connect to. first_doh_ipv4 reads a DNS-over-HTTPS
 * JSON body and returns the first IPv4 address record. resolve_server_address returns IP literals
 * as they are; for other names it asks the DoH service once, then the system lookup, and finally
 * returns the name itself. FakeService acts as the DoH endpoint and records each request, and
 * RefusingPort supplies a host that refuses connections. System lookups are passed in as
 * callables, so a test can count or record them.
 */
#include "engine/resolve.h"
#include "fixtures/fake_service.h"

#include <array>
#include <gtest/gtest.h>

namespace tolvex::engine {
namespace {

using testing::FakeReply;
using testing::FakeService;

// A system lookup that knows no address, so any address a test gets back must have come from the
// DoH answer.
std::vector<std::string> no_system_answer(const std::string&) {
    return {};
}

TEST(FirstDohIpv4, TakesTheFirstAddressRecord) {
    struct Case {
        const char* name;
        const char* body;
        std::optional<std::string> address;
    };
    const std::vector<Case> cases{
        {"alias first, then the address",
         R"({"Status":0,"Answer":[{"name":"r.example","type":5,"data":"cdn.example."},)"
         R"({"name":"cdn.example","type":1,"data":"192.0.2.10"},{"type":1,"data":"192.0.2.11"}]})",
         "192.0.2.10"},
        {"type 1.0 is not the integer 1",
         R"({"Answer":[{"type":1.0,"data":"192.0.2.1"},{"type":1,"data":"192.0.2.2"}]})", "192.0.2.2"},
        {"leading zero is no dotted quad", R"({"Answer":[{"type":1,"data":"010.1.2.3"}]})", std::nullopt},
        {"type given as text", R"({"Answer":[{"type":"1","data":"192.0.2.1"}]})", std::nullopt},
        {"no Answer", R"({"Status":3})", std::nullopt},
        {"Answer is no array", R"({"Answer":{"type":1,"data":"192.0.2.1"}})", std::nullopt},
        {"elements that are no objects are skipped", R"({"Answer":[1,"x",{"type":1,"data":"192.0.2.3"}]})",
         "192.0.2.3"},
        {"not JSON", "<html>", std::nullopt},
        {"top level is no object", "[1]", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(first_doh_ipv4(c.body), c.address);
    }
}

// The system lookup counts its calls, so the checks after the loop prove that none of the three
// literals reached either resolver; the bracketed IPv6 form comes back without its brackets.
TEST(ResolveServerAddress, IpLiteralsNeedNoLookup) {
    FakeService doh;
    int system_lookups = 0;
    const SystemLookup counting = [&](const std::string&) {
        ++system_lookups;
        return std::vector<std::string>{};
    };
    struct Case {
        const char* host;
        const char* address;
    };
    static constexpr std::array cases{
        Case{"203.0.113.7", "203.0.113.7"},
        Case{"2001:db8::1", "2001:db8::1"},
        Case{"[2001:db8::1]", "2001:db8::1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(resolve_server_address(c.host, doh.host(), counting), c.address);
    }
    EXPECT_TRUE(doh.requests().empty());
    EXPECT_EQ(system_lookups, 0);
}

// clear_requests runs per case, so exactly one GET is counted for each name. The second case shows
// that space, &, = and # are percent-encoded, which keeps type=A the only type key; the third
// shows non-ASCII letters encoded as their UTF-8 bytes.
TEST(ResolveServerAddress, AsksTheResolverOnceWithTheNamePercentEncoded) {
    FakeService doh;
    doh.on("GET", "/dns-query", {.status = 200, .body = R"({"Answer":[{"type":1,"data":"198.51.100.4"}]})"});
    struct Case {
        const char* host;
        const char* target;
    };
    static constexpr std::array cases{
        Case{"relay.example.net", "/dns-query?name=relay.example.net&type=A"},
        // A name can never add query keys of its own.
        Case{"a b&type=AAAA#x", "/dns-query?name=a%20b%26type%3DAAAA%23x&type=A"},
        Case{"реле.example", "/dns-query?name=%D1%80%D0%B5%D0%BB%D0%B5.example&type=A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        doh.clear_requests();
        EXPECT_EQ(resolve_server_address(c.host, doh.host(), no_system_answer), "198.51.100.4");
        const auto requests = doh.requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].method, "GET");
        EXPECT_EQ(requests[0].target, c.target);
        EXPECT_EQ(requests[0].header("Accept"), "application/dns-json");
    }
}

// A 500 status is ignored even though its body holds an A record. The system list is searched for
// its first IPv4 entry, so 2001:db8::5 is passed over for 192.0.2.20. A list with only IPv6
// entries, or an empty one, leaves the name itself. Every case asks the system lookup exactly
// once, and sends at most one DoH request.
TEST(ResolveServerAddress, FallsBackToTheSystemResolverThenTheName) {
    struct Case {
        const char* name;
        std::optional<FakeReply> doh; // nothing: the resolver refuses connections
        std::vector<std::string> system;
        const char* address;
    };
    const std::vector<Case> cases{
        {"error status",
         FakeReply{.status = 500, .body = R"({"Answer":[{"type":1,"data":"192.0.2.9"}]})"},
         {"2001:db8::5", "192.0.2.20"},
         "192.0.2.20"},
        {"answer without an address record",
         FakeReply{.status = 200, .body = R"({"Answer":[{"type":28,"data":"::1"}]})"},
         {"192.0.2.21"},
         "192.0.2.21"},
        {"body that is not JSON", FakeReply{.status = 200, .body = "nope"}, {"192.0.2.22"}, "192.0.2.22"},
        {"resolver unreachable", std::nullopt, {"192.0.2.23", "192.0.2.24"}, "192.0.2.23"},
        {"system resolver knows only IPv6", std::nullopt, {"2001:db8::5", "::1"}, "relay.example"},
        {"nothing anywhere", FakeReply{.status = 404}, {}, "relay.example"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeService doh;
        // Used as the DoH host when a case gives no reply, so the connection itself fails.
        testing::RefusingPort refused;
        if (c.doh)
            doh.on("GET", "/dns-query", *c.doh);
        std::vector<std::string> asked;
        const auto address = resolve_server_address("relay.example", c.doh ? doh.host() : refused.host(),
                                                    [&](const std::string& host) {
                                                        asked.push_back(host);
                                                        return c.system;
                                                    });
        EXPECT_EQ(address, c.address);
        EXPECT_EQ(asked, std::vector<std::string>{"relay.example"});
        EXPECT_LE(doh.requests().size(), 1u);
    }
}

// With the third argument left out, the default system lookup is used, and it still answers for
// localhost after the DoH host refuses.
TEST(ResolveServerAddress, SystemResolverAnswersForLocalhost) {
    testing::RefusingPort refused;
    EXPECT_EQ(resolve_server_address("localhost", refused.host()), "127.0.0.1");
}

} // namespace
} // namespace tolvex::engine
