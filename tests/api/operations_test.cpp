/*
 * Drives each API operation against a fake service and checks the exact request it sends and how
 * it reports a 401. The table from operations() pairs each operation, wrapped as a lambda that
 * reduces its Result to "ok" or the error text, with the expected method, path, body and headers;
 * post, renewal and get fill in the headers and whether a 401 carries the AUTH401 mark. Both the
 * wire-format test and the 401 test walk the same table, so an operation added there is checked by
 * both. A last test covers the domain probe, which takes a bare host instead of an app.
 */
#include "api/operations.h"
#include "fixtures/fake_api.h"
#include "fixtures/fake_service.h"
#include "fixtures/user_agent.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tolvex::api {
namespace {

using testing::FakeService;
using testing::make_api_app;
using testing::RefusingPort;
using Lines = std::vector<std::string>;

// The outcome of one operation: "ok" or its error text.
template <class T> std::string outcome(const Result<T>& result) {
    // Reducing each Result to one string lets operations of every result type share one table and
    // one comparison.
    return result.ok() ? "ok" : result.error();
}

// One expected exchange; marks_unauthorized says whether a 401 reply must come back with the
// AUTH401 prefix.
struct Operation {
    const char* name;
    std::function<std::string(AppHandle)> run;
    std::string method;
    std::string target;
    std::string body;
    Lines headers; // as received, "Host" without its value
    bool marks_unauthorized;
};

const std::string kAgent = "User-Agent: " + testing::program_user_agent();
// GET headers in arrival order: the bearer comes before Accept, no Content-Type or Content-Length
// is sent, and the token is the fixed one every reading operation uses.
const Lines kGet = {"Host", kAgent, "Authorization: Bearer tok", "Accept: application/json"};

// Builds POST headers in arrival order, adding Authorization whenever a bearer is given, even an
// empty one, and Content-Length last; for the body "{}" that line reads "Content-Length: 2".
Lines post_headers(std::optional<std::string> bearer, std::size_t length) {
    Lines headers = {"Host", kAgent, "Accept: */*", "Content-Type: application/json"};
    if (bearer)
        headers.push_back("Authorization: Bearer " + *bearer);
    headers.push_back("Content-Length: " + std::to_string(length));
    return headers;
}

Operation post(const char* name, std::function<std::string(AppHandle)> run, std::string target,
               std::string body, std::optional<std::string> bearer) {
    // The length is the body's byte count, so each Cyrillic letter in a body counts two bytes.
    Lines headers = post_headers(bearer, body.size());
    return {name, std::move(run), "POST", std::move(target), std::move(body), std::move(headers), false};
}

// The token renewal: a POST whose 401 ends the session, as a reading request's does.
Operation renewal(const char* name, std::function<std::string(AppHandle)> run, std::string target,
                  std::string body) {
    // A renewal sends no bearer; its token travels in the body.
    Operation op = post(name, std::move(run), std::move(target), std::move(body), std::nullopt);
    op.marks_unauthorized = true;
    return op;
}

Operation get(const char* name, std::function<std::string(AppHandle)> run, std::string target) {
    // Every GET sends an empty body and marks a 401.
    return {name, std::move(run), "GET", std::move(target), "", kGet, true};
}

std::vector<Operation> operations() {
    using std::nullopt;
    // The logout cases show the rule for optional tokens: a missing refresh token gives the body
    // {}, an empty one still adds the key, and an access token, even empty, goes only into the
    // Authorization header.
    return {
        post(
            "login by e-mail",
            [](AppHandle a) { return outcome(login_email_request(a, "u@example.test", "p \"w\"")); },
            "/api/auth/login", R"({"email":"u@example.test","password":"p \"w\""})", nullopt),
        post(
            "login by account id",
            [](AppHandle a) { return outcome(login_account_id_request(a, "1234 5678")); }, "/api/auth/login",
            R"({"account_id":"1234 5678"})", nullopt),
        post(
            "register", [](AppHandle a) { return outcome(register_anon_request(a)); }, "/api/auth/register",
            R"({"anonymous":true})", nullopt),
        renewal(
            "refresh with an empty token", [](AppHandle a) { return outcome(refresh_request(a, "")); },
            "/api/auth/refresh", R"({"refresh_token":""})"),
        post(
            "logout without tokens", [](AppHandle a) { return outcome(logout_request(a, nullopt, nullopt)); },
            "/api/auth/logout", "{}", nullopt),
        post(
            "logout with the access token",
            [](AppHandle a) { return outcome(logout_request(a, nullopt, "acc")); }, "/api/auth/logout", "{}",
            "acc"),
        post(
            "logout with the refresh token",
            [](AppHandle a) { return outcome(logout_request(a, "ref", nullopt)); }, "/api/auth/logout",
            R"({"refresh_token":"ref"})", nullopt),
        post(
            "logout with empty tokens", [](AppHandle a) { return outcome(logout_request(a, "", "")); },
            "/api/auth/logout", R"({"refresh_token":""})", ""),
        get(
            "me", [](AppHandle a) { return outcome(me_request(a, "tok")); }, "/api/auth/me"),
        get(
            "subscription", [](AppHandle a) { return outcome(subscription_request(a, "tok")); },
            "/api/subscriptions/me"),
        get(
            "notifications", [](AppHandle a) { return outcome(notifications_request(a, "tok")); },
            "/api/notifications"),
        get(
            "unread count", [](AppHandle a) { return outcome(unread_count_request(a, "tok")); },
            "/api/notifications/unread"),
        post(
            "mark read", [](AppHandle a) { return outcome(mark_read_request(a, "tok")); },
            "/api/notifications/read", "{}", "tok"),
        post(
            "support report without values",
            [](AppHandle a) { return outcome(support_report_request(a, "tok", nullopt, nullopt)); },
            "/api/support/report", R"({"message":"","technical_info":null})", "tok"),
        post(
            "support report with values",
            [](AppHandle a) {
                return outcome(support_report_request(a, "tok", " Не работает\n", "OS: Linux\t\"x\"\x01"));
            },
            "/api/support/report",
            R"({"message":" Не работает\n","technical_info":"OS: Linux\t\"x\"\u0001"})", "tok"),
        post(
            "payment link", [](AppHandle a) { return outcome(payment_link_request(a, "tok")); },
            "/api/auth/payment-link", "{}", "tok"),
    };
}

// A body that every reply model accepts: each reader skips the keys it does not define.
const std::string kUniversalBody =
    R"({"access_token":"a","refresh_token":"r","account_id":"i","is_anonymous":true,
"is_active":true,"servers":[],"items":[],"unread_count":0,"count":0,"url":"https://pay.example.test/"})";

TEST(Operations, SendTheirMethodPathBodyAndHeaders) {
    FakeService primary;
    // One reply for every path lets the test check requests without scripting each operation.
    primary.set_handler(
        [](const testing::RecordedRequest&) { return testing::FakeReply{.body = kUniversalBody}; });
    // A refusing fallback leaves the primary as the only host that can record a request.
    RefusingPort fallback;
    AppHandle app = make_api_app(primary.host(), fallback.host());
    for (const auto& op : operations()) {
        SCOPED_TRACE(op.name);
        primary.clear_requests();
        EXPECT_EQ(op.run(app), "ok");
        const auto requests = primary.requests();
        // Exactly one request per operation, so a success is never sent twice.
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].method, op.method);
        EXPECT_EQ(requests[0].target, op.target);
        EXPECT_EQ(requests[0].body, op.body);
        Lines headers;
        for (const auto& h : requests[0].headers)
            headers.push_back(h.name == "Host" ? h.name : h.name + ": " + h.value);
        EXPECT_EQ(headers, op.headers);
    }
}

TEST(Operations, OnlyTheFourReadingRequestsAndTheRenewalMarkA401) {
    FakeService primary;
    primary.set_handler([](const testing::RecordedRequest&) {
        return testing::FakeReply{.status = 401, .body = R"({"detail":"Token expired"})"};
    });
    RefusingPort fallback;
    AppHandle app = make_api_app(primary.host(), fallback.host());
    for (const auto& op : operations()) {
        SCOPED_TRACE(op.name);
        // For example, the me request returns "AUTH401|Token expired" while login returns just
        // "Token expired".
        EXPECT_EQ(op.run(app), op.marks_unauthorized ? "AUTH401|Token expired" : "Token expired");
    }
}

TEST(Operations, DomainCheckProbesTheTrimmedHostAndTouchesNoState) {
    FakeService service;
    // The health path answers 404 and the probe still reports success, so any HTTP answer counts
    // as reachable here.
    service.on("GET", "/api/health", {.status = 404});
    // Leading blanks, an ideographic space, a tab and a newline are trimmed before the host is
    // probed.
    EXPECT_TRUE(domain_check_request(" \u3000" + service.host() + "\t\n"));
    ASSERT_EQ(service.requests().size(), 1u);
    EXPECT_EQ(service.requests()[0].target, "/api/health");
    // Empty or blank input fails without a request.
    EXPECT_FALSE(domain_check_request(""));
    EXPECT_FALSE(domain_check_request("   "));
}

} // namespace
} // namespace tolvex::api
