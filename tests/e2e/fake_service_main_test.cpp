// The fake service as the demo runs it: a restarted service still knows the sessions and the
// accounts it gave out (--state), so the session the program keeps stays good across a restart of
// both; and the download host serves the rule-set (--ruleset).
#include "fixtures/temp_dir.h"
#include "headless/driver.h"
#include "net/https.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <sys/socket.h>
#include <unistd.h>

namespace tolvex::testing {
namespace {

using nlohmann::json;

// A loopback port nobody listens on right now.
std::uint16_t free_port() {
    // The address is zero-filled, so its port is 0 and bind lets the system pick a free loopback
    // port. getsockname reads that port back, and the socket is closed at once so the service can
    // take the port.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// One run of the service program, ready to answer; it stops at the end of its input.
class ServiceRun {
public:
    // Starts the service on the given port with the state file and the rule-set resource, in the
    // environment of a profile under dir, with its standard error kept in service.err.
    ServiceRun(const TempDir& dir, std::uint16_t port, const std::filesystem::path& state)
        : program_(Launch{{TOLVEX_FAKE_SERVICE, "--port", std::to_string(port), "--state", state.string(),
                           "--ruleset", TOLVEX_RULESET_RESOURCE},
                          Profile(dir).environment(),
                          dir / "service.err"}),
          port_(port) {}

    // A line that is not JSON is looked up under the "not_json" key. Other lines lack that key, so
    // value gives an empty string, which never matches the ready banner.
    bool ready() {
        return program_
            .wait_for([](const json& l) {
                return l.value("not_json", "").starts_with("tolvex-fake-service: ready");
            })
            .has_value();
    }
    // Closing standard input is what ends the service; the tests expect exit status 0.
    std::optional<int> stop() {
        program_.close_input();
        return program_.wait_exit();
    }
    // The service's standard error, shown with failed assertions and searched for the message
    // about starting afresh.
    std::string errors() const { return program_.standard_error(); }

    // The status and the body of one request.
    std::pair<long, std::string> request(const std::string& method, const std::string& path,
                                         const std::optional<json>& body = std::nullopt,
                                         const std::string& token = "") {
        // The service is reached over HTTPS on the loopback address, at the port it was started
        // with.
        net::Request request{.method = method, .url = "https://127.0.0.1:" + std::to_string(port_) + path};
        // An empty token means no Authorization header at all.
        if (!token.empty())
            request.headers.push_back({"Authorization", "Bearer " + token});
        if (body) {
            request.headers.push_back({"Content-Type", "application/json"});
            request.body = body->dump();
        }
        const auto answer = net::send(request);
        // A request that got no answer comes back with status 0 and the error text, so answer_of's
        // status check prints why it failed.
        if (!answer)
            return {0, answer.error()};
        // When the body could not be read, the status is kept and the body's error text is
        // returned as the text.
        return {answer->status, answer->body.ok() ? answer->body.value() : answer->body.error()};
    }
    json answer_of(const std::string& method, const std::string& path,
                   const std::optional<json>& body = std::nullopt, const std::string& token = "") {
        const auto [status, text] = request(method, path, body, token);
        EXPECT_EQ(status, 200) << method << " " << path << ": " << text;
        // Parsing with exceptions off turns a body that is not JSON into a discarded value instead
        // of throwing, so the test goes on to its next checks.
        return json::parse(text, nullptr, false);
    }

private:
    HeadlessDriver program_;
    std::uint16_t port_;
};

// Both runs get the same directory, port and state file. What the second run knows of the first
// can only come from what the first left on disk.
TEST(FakeServiceProgram, ARestartedServiceKnowsItsSessionsAndRegisteredAccounts) {
    TempDir dir;
    const auto state = dir / "state.json";
    const std::uint16_t port = free_port();
    json user, anonymous;
    {
        ServiceRun service(dir, port, state);
        ASSERT_TRUE(service.ready()) << service.errors();
        user = service.answer_of("POST", "/api/auth/login",
                                 json{{"email", "demo@tolvex.test"}, {"password", "demo-password"}});
        anonymous = service.answer_of("POST", "/api/auth/register", json{{"anonymous", true}});
        // Marking notifications read is part of what the first run records; the unread count is
        // checked after the restart with a renewed token.
        service.answer_of("POST", "/api/notifications/read", json::object(), user["access_token"]);
        EXPECT_EQ(service.stop(), 0);
    }
    // The first ServiceRun was stopped and destroyed at the end of the block above, so this run
    // can take the same port and the same state file.
    ServiceRun service(dir, port, state);
    ASSERT_TRUE(service.ready()) << service.errors();
    // The login token from the first run still names the demo account.
    EXPECT_EQ(service.answer_of("GET", "/api/auth/me", std::nullopt, user["access_token"])["account_id"],
              "acc-demo");
    // The trial account the registration made, active as it was.
    const json trial =
        service.answer_of("GET", "/api/subscriptions/me", std::nullopt, anonymous["access_token"]);
    EXPECT_EQ(trial["is_active"], true);
    EXPECT_TRUE(trial["subscription_url"].get<std::string>().ends_with(
        "/sub/" + anonymous["account_id"].get<std::string>()))
        << trial.dump();
    // A refresh is answered with tokens that no earlier run handed out.
    const json renewed =
        service.answer_of("POST", "/api/auth/refresh", json{{"refresh_token", user["refresh_token"]}});
    // The renewed access token is compared with the tokens from the first run's login and from its
    // registration.
    for (const auto& earlier : {user, anonymous})
        EXPECT_NE(renewed["access_token"], earlier["access_token"]);
    EXPECT_EQ(
        service.answer_of("GET", "/api/notifications/unread", std::nullopt, renewed["access_token"])["count"],
        0);
    // The download host returns the rule-set byte for byte as the resource file holds it.
    EXPECT_EQ(service.request("GET", "/rulesets/geoip-ru.srs"),
              (std::pair<long, std::string>{200, read_file(TOLVEX_RULESET_RESOURCE)}));
    EXPECT_EQ(service.stop(), 0);
}

TEST(FakeServiceProgram, AStateFileOfAnotherShapeStartsAfresh) {
    TempDir dir;
    const auto state = dir / "state.json";
    // The file holds only an access_tokens map, which the service does not accept as its own
    // shape, so the token in it must be unknown.
    write_file(state, R"({"access_tokens":{"access-1":"acc-demo"}})");
    ServiceRun service(dir, free_port(), state);
    ASSERT_TRUE(service.ready()) << service.errors();
    EXPECT_EQ(service.request("GET", "/api/auth/me", std::nullopt, "access-1").first, 401);
    // The service's error output must report that it dropped the old state.
    EXPECT_NE(service.errors().find("starting afresh"), std::string::npos) << service.errors();
    EXPECT_EQ(service.stop(), 0);
    // On stopping, the service writes its own fresh state over the file, and the issued count in
    // that state is 0.
    EXPECT_EQ(json::parse(read_file(state))["issued"], 0) << "replaced by the fresh service's state";
}

} // namespace
} // namespace tolvex::testing
