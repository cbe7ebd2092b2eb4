/*
 * Exercises send, the HTTPS client, against FakeService servers on the local machine and against a
 * RefusingPort. The tests check that answers of any status come back with their body and that
 * headers go out in a fixed order. Failures are described with the URL first, while body limits
 * and cuts are reported on the answer rather than failing the call. Redirects are followed only
 * where the tests allow. Host and header checks must refuse bad input before any request reaches a
 * server, which each service's recorded requests confirm.
 */
#include "fixtures/fake_service.h"
#include "fixtures/user_agent.h"
#include "net/https.h"

#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tolvex::net {
namespace {

using namespace std::chrono_literals;
using testing::FakeReply;
using testing::FakeService;
using testing::RecordedRequest;
using testing::RefusingPort;

// Names only, in wire order, so a test can compare the order without the values.
std::vector<std::string> header_names(const RecordedRequest& request) {
    std::vector<std::string> names;
    for (const auto& h : request.headers)
        names.push_back(h.name);
    return names;
}

// Exchanges that should succeed get a long timeout, so a loaded machine cannot fail them.
constexpr std::chrono::milliseconds kPatient = 30s;

// A plain GET with the long timeout, for calls that are expected to succeed.
Request get(std::string url) {
    return {.url = std::move(url), .timeout = kPatient};
}

TEST(HttpsSend, PassesEveryAnswerThrough) {
    FakeService service;
    struct Case {
        std::string path;
        FakeReply reply;
    };
    // No status counts as a failure: 4xx, 5xx, a 302 without Location and a binary body all come
    // back as answers.
    const std::vector<Case> cases = {
        {"/ok", {.status = 200, .body = R"({"a":1})"}},
        {"/created", {.status = 201, .body = "made"}},
        {"/empty", {.status = 204}},
        {"/unauthorized", {.status = 401, .body = R"({"detail":"expired"})"}},
        {"/missing", {.status = 404, .body = "<html>no</html>"}},
        {"/broken", {.status = 500, .body = "oops"}},
        {"/moved-nowhere", {.status = 302, .body = "no location"}},
        {"/binary", {.status = 200, .body = std::string("\x00\xff\xfe", 3)}},
    };
    for (const auto& c : cases)
        service.on("GET", c.path, c.reply);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // The query string is sent, and the answer's url equals the requested one exactly.
        const auto result = send(get(service.url(c.path + "?q=1")));
        ASSERT_TRUE(result.ok()) << result.error();
        EXPECT_EQ(result->status, c.reply.status);
        EXPECT_EQ(result->url, service.url(c.path + "?q=1"));
        ASSERT_TRUE(result->body.ok()) << result->body.error();
        EXPECT_EQ(*result->body, c.reply.body);
    }
    // One request per case reached the service, so nothing was retried or sent twice.
    ASSERT_EQ(service.requests().size(), cases.size());
    // The recorded target keeps the query string.
    EXPECT_EQ(service.requests()[0].target, "/ok?q=1");
}

TEST(HttpsSend, PutsHeadersOnTheWireInTheGivenOrder) {
    FakeService service;
    // The client supplies this User-Agent itself; the two token cases check its value.
    const Header agent{"User-Agent", testing::program_user_agent()};
    struct Case {
        std::string name;
        Request request;
        std::vector<std::string> wire_names; // every header the server saw, in order
        std::vector<Header> given;           // sent with exactly these values
    };
    // In every case here, Host and User-Agent come first. Next comes the client's own Accept
    // unless the caller gave one, then the caller's headers in their given order, and
    // Content-Length last when there is a body. 2 << 20 is 2,097,152 bytes, and that case expects
    // no Expect and no Content-Type.
    const std::vector<Case> cases = {
        {"get with token",
         {.url = service.url("/g"),
          .headers = {{"Authorization", "Bearer tok"}, {"Accept", "application/json"}}},
         {"Host", "User-Agent", "Authorization", "Accept"},
         {agent, {"Authorization", "Bearer tok"}, {"Accept", "application/json"}}},
        {"post with token",
         {.method = "POST",
          .url = service.url("/p"),
          .headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer tok"}},
          .body = R"({"a":1})"},
         {"Host", "User-Agent", "Accept", "Content-Type", "Authorization", "Content-Length"},
         {agent, {"Content-Type", "application/json"}, {"Authorization", "Bearer tok"}}},
        {"empty token keeps its blank",
         {.method = "POST",
          .url = service.url("/p"),
          .headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer "}},
          .body = "{}"},
         {"Host", "User-Agent", "Accept", "Content-Type", "Authorization", "Content-Length"},
         {{"Authorization", "Bearer "}}},
        {"empty value is sent, not dropped",
         {.url = service.url("/g"), .headers = {{"X-Empty", ""}}},
         {"Host", "User-Agent", "Accept", "X-Empty"},
         {{"X-Empty", ""}}},
        {"no content type of the client's own, no Expect on a large body",
         {.method = "POST", .url = service.url("/p"), .body = std::string(2 << 20, 'x')},
         {"Host", "User-Agent", "Accept", "Content-Length"},
         {{"Content-Length", std::to_string(2 << 20)}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so requests()[0] is this case's request.
        service.clear_requests();
        const auto result = send(c.request);
        ASSERT_TRUE(result.ok()) << result.error();
        ASSERT_EQ(service.requests().size(), 1u);
        // A copy, so later calls on the service cannot change what the case inspects.
        const auto seen = service.requests()[0];
        EXPECT_EQ(seen.method, c.request.method);
        EXPECT_EQ(header_names(seen), c.wire_names);
        // Only the listed values are checked; the list may name fewer headers than went out.
        for (const auto& h : c.given)
            EXPECT_EQ(seen.header(h.name), h.value) << h.name;
        // A request without a body must reach the server with an empty one.
        EXPECT_EQ(seen.body, c.request.body.value_or(""));
    }
}

TEST(HttpsSend, RunsCallsInParallel) {
    FakeService service;
    service.on("GET", "/x", {.body = "same", .delay = 100ms});
    std::vector<std::thread> threads;
    std::vector<std::string> bodies(8);
    for (std::size_t i = 0; i < bodies.size(); ++i)
        threads.emplace_back([&, i] {
            const auto result = send(get(service.url("/x")));
            // Each thread writes only its own slot, so no lock is needed; a failed call leaves
            // "failed" there.
            bodies[i] = result.ok() && result->body.ok() ? *result->body : "failed";
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(bodies, std::vector<std::string>(8, "same"));
    // Each of the eight threads sent exactly one request.
    EXPECT_EQ(service.requests().size(), 8u);
}

TEST(HttpsSend, TransportFailuresAreDescribed) {
    // Four ways to fail: a server that never answers, one that answers only after 5 s, one whose
    // certificate is not trusted, and a port that refuses.
    FakeService silent;
    silent.set_silent(true);
    FakeService slow;
    slow.on("GET", "/x", {.body = "late", .delay = 5s});
    FakeService untrusted(FakeService::Certificate::Untrusted);
    RefusingPort refusing;
    struct Case {
        std::string name;
        std::string url;
        std::chrono::milliseconds timeout;
        std::string prefix; // the description starts with the URL, the kind and the detail
        std::string also;   // and holds this cause
    };
    // Each error text is the URL, then the kind and detail in prefix, with the cause in also
    // somewhere after. The two timeout cases use 1000 ms, well under the 5 s reference.
    const std::vector<Case> cases = {
        {"silent server", "https://" + silent.host() + "/x", 1000ms,
         ": Network Error: timeout: ", "timed out"},
        {"late answer", "https://" + slow.host() + "/x", 1000ms, ": Network Error: timeout: ", "timed out"},
        {"untrusted certificate", "https://" + untrusted.host() + "/x", kPatient,
         ": Connection Failed: TLS handshake failed: ", "certificate"},
        {"name not in the certificate", "https://other.localhost:" + std::to_string(silent.port()) + "/x",
         kPatient, ": Connection Failed: TLS handshake failed: ", "other.localhost"},
        {"refused", "https://" + refusing.host() + "/x", kPatient,
         ": Connection Failed: ", "Connection refused"},
    };
    // The first call of the process reads the system roots; keep that out of the timings.
    (void)send({.url = "https://" + refusing.host() + "/"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A failure comes before an answer sent 5 s after it was asked for, so long before the
        // 12 s default that a lost timeout would wait for.
        auto reference_service = std::make_unique<FakeService>();
        reference_service->on("GET", "/later", {.body = "later", .delay = 5s});
        // Started before the case's own call, this request can finish only after 5 s. Finding it
        // still pending afterwards shows that the case failed sooner.
        auto reference = std::async(std::launch::async, [url = reference_service->url("/later")] {
            return send({.url = url, .timeout = kPatient});
        });
        const auto result = send({.url = c.url, .timeout = c.timeout});
        EXPECT_EQ(reference.wait_for(0s), std::future_status::timeout) << "the failure came after 5 s";
        reference_service.reset(); // cuts the reference's delay short
        // Waiting here keeps the reference call from outliving the case.
        reference.wait();
        ASSERT_FALSE(result.ok());
        // The exact URL must come first, followed by the kind and detail in this order.
        EXPECT_TRUE(result.error().starts_with(c.url + c.prefix)) << result.error();
        EXPECT_NE(result.error().find(c.also), std::string::npos) << result.error();
    }
    // The handshake failed before any request reached the untrusted service.
    EXPECT_TRUE(untrusted.requests().empty());
}

// A failure text shows a long address by its head only, whatever failed.
TEST(HttpsSend, FailureTextsCutLongAddresses) {
    RefusingPort refusing;
    // The path makes the URL over 10,000 bytes long.
    const std::string url = "https://" + refusing.host() + "/" + std::string(10'000, 'a');
    // The expected head is the first 512 bytes of the URL, an ellipsis and the separator, so the
    // whole text stays under 1000 bytes whatever failed.
    const std::string head = url.substr(0, 512) + "…: ";
    struct Case {
        std::string url;
        std::string then;
    };
    // The cut applies both to a connection failure and to a URL refused for a blank or CR LF that
    // sits far beyond the 512-byte head.
    const std::vector<Case> cases = {
        {url, "Connection Failed: "},
        {url + " x", "Bad URL: blank or control character in the address"},
        {url + "\r\n", "Bad URL: blank or control character in the address"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.then);
        const auto result = send({.url = c.url, .timeout = kPatient});
        ASSERT_FALSE(result.ok());
        EXPECT_TRUE(result.error().starts_with(head + c.then)) << result.error().substr(0, 600);
        EXPECT_LT(result.error().size(), 1000u);
    }
}

TEST(HttpsSend, BodyFailuresAfterTheHeadAreAnswers) {
    FakeService service;
    const std::string hundred(100, 'b');
    // cut_after 10 on a 100-byte body leaves 90 bytes unread, the number that the expected error
    // names. On the 500 answer, cut_after 0 leaves all 100 unread.
    service.on("GET", "/cut", {.body = hundred, .cut_after = 10});
    service.on("GET", "/exact", {.body = std::string(1000, 'e')});
    service.on("GET", "/over", {.body = std::string(1001, 'o')});
    service.on("GET", "/huge", {.body = std::string(kMaxBodyBytes + 1, 'h')});
    service.on("GET", "/error-cut", {.status = 500, .body = hundred, .cut_after = 0});
    struct Case {
        std::string path;
        std::size_t max_body;
        long status;
        std::string body_error; // empty: the body reads whole
    };
    // The expected /huge text assumes kMaxBodyBytes is 10485760. A body exactly at the limit reads
    // whole, and one byte over is refused.
    const std::vector<Case> cases = {
        {"/cut", kMaxBodyBytes, 200,
         "response body read failed: transfer closed with 90 bytes remaining to read"},
        {"/exact", 1000, 200, ""},
        {"/over", 1000, 200, "response body larger than 1000 bytes"},
        {"/huge", kMaxBodyBytes, 200, "response body larger than 10485760 bytes"},
        {"/error-cut", kMaxBodyBytes, 500,
         "response body read failed: transfer closed with 100 bytes remaining to read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto result = send({.url = service.url(c.path), .timeout = kPatient, .max_body = c.max_body});
        // Even a cut or oversized body leaves the call itself ok, with the status known and the
        // error held on the body alone.
        ASSERT_TRUE(result.ok()) << result.error();
        EXPECT_EQ(result->status, c.status);
        if (c.body_error.empty()) {
            ASSERT_TRUE(result->body.ok()) << result->body.error();
            // Compared with max_body, which works because the only whole-body row, /exact, is
            // exactly 1000 bytes.
            EXPECT_EQ(result->body->size(), c.max_body);
        } else {
            ASSERT_FALSE(result->body.ok());
            // The body error is matched whole, so its wording is fixed by these rows.
            EXPECT_EQ(result->body.error(), c.body_error);
        }
    }
}

TEST(HttpsSend, StatusAloneNeedsNoBody) {
    FakeService service;
    // The body never arrives whole, so only a client that stops at the head answers cleanly.
    service.on("GET", "/api/health", {.status = 404, .body = std::string(5000, 'x'), .cut_after = 0});
    // With read_body false the call returns once the head is in, and the body counts as read and
    // empty.
    const auto result = send({.url = service.url("/api/health"), .timeout = kPatient, .read_body = false});
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result->status, 404);
    ASSERT_TRUE(result->body.ok());
    EXPECT_EQ(*result->body, "");
}

// A download's progress: the announced length, then pieces that add up to the body; only a
// successful answer's body is reported, never a refusal's or a redirect's.
TEST(HttpsSend, ReportsTheBodyOfASuccessfulAnswerAsItArrives) {
    FakeService service;
    // 3 << 20 is 3,145,728 bytes, large enough that the test expects more than one piece.
    const std::string package(3 << 20, 'p');
    service.on("GET", "/package", {.status = 200, .body = package});
    service.on("GET", "/moved", {.status = 302, .headers = {{"Location", service.url("/package")}}});
    service.on("GET", "/missing", {.status = 404, .body = "no such package"});
    struct Case {
        const char* path;
        std::optional<std::uint64_t> announced; // nothing: no start was reported
        std::size_t pieces_total;
    };
    const std::vector<Case> kCases{
        {"/package", package.size(), package.size()},
        {"/moved", package.size(), package.size()},
        {"/missing", std::nullopt, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.path);
        std::vector<std::optional<std::uint64_t>> starts;
        std::size_t total = 0;
        std::size_t pieces = 0;
        Request request = get(service.url(c.path));
        request.on_body_start = [&](std::optional<std::uint64_t> length) { starts.push_back(length); };
        request.on_body_piece = [&](std::size_t size) {
            // The start must be reported exactly once, before any piece.
            EXPECT_EQ(starts.size(), 1u) << "a piece before the start";
            total += size;
            ++pieces;
        };
        const auto result = send(request);
        ASSERT_TRUE(result.ok()) << result.error();
        if (c.announced) {
            EXPECT_EQ(starts, (std::vector<std::optional<std::uint64_t>>{c.announced}));
            EXPECT_GT(pieces, 1u) << "a large body arrives in more than one piece";
        } else {
            EXPECT_TRUE(starts.empty());
        }
        // The pieces add up to the body size, or to nothing when no start was reported.
        EXPECT_EQ(total, c.pieces_total);
    }
}

TEST(HttpsSend, RefusesHostsThatAreNotBare) {
    FakeService service;
    const std::string host = service.host();
    struct Case {
        std::string url;
        std::string kind;
    };
    // Each of these would reach the service (or another host) if the text went to libcurl as is.
    const std::vector<Case> cases = {
        {"https://" + host + "?x/api/health", "Bad URL"},
        {"https://" + host + "#x/api/health", "Bad URL"},
        {"https://user@" + host + "/api/health", "Bad URL"},
        {"https://evil@" + host + "/api/health", "Bad URL"},
        {"https://" + host + " /api/health", "Bad URL"},
        {"https://" + host + "\r\nX-Injected: 1/api/health", "Bad URL"},
        {"https://" + host + "%2f/api/health", "Bad URL"},
        {"https://" + host + "\\/api/health", "Bad URL"},
        {"https:///api/health", "Bad URL"},
        {host + "/api/health", "Bad URL"},
        {"http://" + host + "/api/health", "Insecure request attempted with https_only set"},
        {"ftp://" + host + "/api/health", "Unknown Scheme"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const auto result = send(get(c.url));
        ASSERT_FALSE(result.ok());
        // The kind is searched for after ": " anywhere in the text, since the URL leads the error.
        EXPECT_NE(result.error().find(": " + c.kind), std::string::npos) << result.error();
        // Even a URL that carries CR LF must not put a line break into the error text.
        EXPECT_EQ(result.error().find('\r'), std::string::npos);
        EXPECT_EQ(result.error().find('\n'), std::string::npos);
    }
    // Every refusal came before any request reached the service.
    EXPECT_TRUE(service.requests().empty());
}

TEST(HttpsSend, InternationalHostGoesOutInAsciiForm) {
    FakeService service;
    service.on("GET", "/x", {.body = "idn"});
    const std::string port = std::to_string(service.port());
    // The upper and lower case names both go out as the same A-label, with the port kept in the
    // Host header.
    for (const std::string host : {"тест.localhost", "ТЕСТ.localhost"}) {
        SCOPED_TRACE(host);
        service.clear_requests();
        const auto result = send(get("https://" + host + ":" + port + "/x"));
        ASSERT_TRUE(result.ok()) << result.error();
        ASSERT_EQ(service.requests().size(), 1u);
        EXPECT_EQ(service.requests()[0].header("Host"), "xn--e1aybc.localhost:" + port);
    }
}

TEST(HttpsSend, HeaderThatCouldSplitTheRequestIsNeverSent) {
    FakeService service;
    struct Case {
        std::string name;
        Header header;
    };
    // Value characters that could end a header line are refused, and so are names that cannot form
    // a header. The NUL row's length, 15, counts the 13 characters of "Bearer secret", the NUL and
    // the x, so the string keeps the bytes after the NUL.
    const std::vector<Case> cases = {
        {"CR LF in the value", {"Authorization", "Bearer secret\r\nX-Injected: 1"}},
        {"LF in the value", {"Authorization", "Bearer secret\nX: 1"}},
        {"CR in the value", {"Authorization", "Bearer secret\r"}},
        {"NUL in the value", {"Authorization", std::string("Bearer secret\0x", 15)}},
        {"colon in the name", {"X-A: b", "secret"}},
        {"blank in the name", {"X A", "secret"}},
        {"empty name", {"", "secret"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Accept is valid, so the refusal comes from the case's header alone.
        const auto result = send({.url = service.url("/x"), .headers = {{"Accept", "a"}, c.header}});
        ASSERT_FALSE(result.ok());
        EXPECT_TRUE(result.error().starts_with(service.url("/x") + ": Bad Header: ")) << result.error();
        // The error must not echo the header's value, which holds "secret" in every case.
        EXPECT_EQ(result.error().find("secret"), std::string::npos) << result.error();
    }
    // No refused header led to any request.
    EXPECT_TRUE(service.requests().empty());
}

TEST(HttpsSend, FollowsOnlySafeRedirects) {
    FakeService service;
    FakeService other;
    const std::string port = std::to_string(service.port());
    const auto redirect = [](int status, std::string location) {
        return FakeReply{.status = status, .headers = {{"Location", std::move(location)}}};
    };
    for (const char* method : {"GET", "POST"}) {
        // The same routes serve GET and POST. /s307 names a relative target with a query, and
        // /by-name names this service's port under the name localhost.
        service.on(method, "/s301", redirect(301, "/target"));
        service.on(method, "/s303", redirect(303, "/target"));
        service.on(method, "/s307", redirect(307, "target?x=1"));
        service.on(method, "/elsewhere", redirect(307, other.url("/target")));
        service.on(method, "/by-name", redirect(308, "https://localhost:" + port + "/target"));
        service.on(method, "/target", {.status = 201, .body = "arrived"});
        other.on(method, "/target", {.status = 201, .body = "arrived"});
    }
    struct Case {
        std::string method;
        std::string path;
        FakeService* lands_on; // nothing: the redirect is the answer
        std::string target;
        bool keeps_token;
    };
    // Redirects to the same host keep the method, body and token, even a 303 after a POST. A POST
    // to another host, or to localhost by name, is not followed, and the redirect itself is the
    // answer. A GET follows such a redirect but loses Authorization.
    const std::vector<Case> cases = {
        {"POST", "/s301", &service, "/target", true},
        {"POST", "/s303", &service, "/target", true},
        {"POST", "/s307", &service, "/target?x=1", true},
        // A body (the sign-in's password, say) goes to no other host than the one it was sent to.
        {"POST", "/elsewhere", nullptr, "", false},
        {"POST", "/by-name", nullptr, "", false},
        {"GET", "/s307", &service, "/target?x=1", true},
        {"GET", "/elsewhere", &other, "/target", false},
        {"GET", "/by-name", &service, "/target", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method + " " + c.path);
        service.clear_requests();
        other.clear_requests();
        // Every case sends a JSON content type and a token, so a missing token shows that only
        // Authorization was stripped.
        Request request{.method = c.method,
                        .url = service.url(c.path),
                        .headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer t"}},
                        .timeout = kPatient};
        if (c.method == "POST")
            request.body = R"({"k":"v"})";
        const auto result = send(request);
        ASSERT_TRUE(result.ok()) << result.error();
        if (!c.lands_on) {
            // An unfollowed redirect comes back ok, with redirect_not_followed set, its own status
            // and URL, and an empty body.
            EXPECT_TRUE(result->redirect_not_followed);
            // /by-name answers 308 and /elsewhere answers 307.
            EXPECT_EQ(result->status, c.path == "/by-name" ? 308 : 307);
            EXPECT_EQ(result->url, service.url(c.path));
            EXPECT_EQ(result->body.value(), "");
            EXPECT_TRUE(other.requests().empty());
            EXPECT_EQ(service.requests().size(), 1u) << "the redirect's own request alone";
            continue;
        }
        EXPECT_FALSE(result->redirect_not_followed);
        EXPECT_EQ(result->status, 201);
        const auto landed = c.lands_on->requests();
        ASSERT_FALSE(landed.empty());
        // The last request on the landing service is the one made after the redirect.
        const auto& last = landed.back();
        EXPECT_EQ(last.method, c.method);
        EXPECT_EQ(last.target, c.target);
        // The body and Content-Type reach the final target unchanged.
        EXPECT_EQ(last.body, request.body.value_or(""));
        EXPECT_EQ(last.header("Content-Type"), "application/json");
        EXPECT_EQ(last.header("Authorization").has_value(), c.keeps_token);
        EXPECT_TRUE(result->url.ends_with(c.target)) << result->url;
    }
}

TEST(HttpsSend, RefusesUnsafeRedirects) {
    FakeService service;
    const std::string host = service.host();
    const auto redirect = [](std::string location) {
        return FakeReply{.status = 302, .headers = {{"Location", std::move(location)}}};
    };
    service.on("GET", "/to-http", redirect("http://" + host + "/target"));
    service.on("GET", "/to-credentials", redirect("https://user:pw@" + host + "/target"));
    service.on("GET", "/to-other-scheme", redirect("file:///etc/passwd"));
    service.on("GET", "/loop", redirect("/loop"));
    service.on("GET", "/target", {.body = "should not be reached"});
    struct Case {
        std::string path;
        std::string error_start;
        std::size_t requests;
    };
    // Each error starts with the refused redirect target, not the first URL. A credential in
    // Location counts as a bad URL. The loop stops after six requests: the first one plus five
    // followed redirects.
    const std::vector<Case> cases = {
        {"/to-http", "http://" + host + "/target: Insecure request attempted with https_only set", 1},
        {"/to-credentials", "https://user:pw@" + host + "/target: Bad URL", 1},
        {"/to-other-scheme", "file:///etc/passwd: Unknown Scheme", 1},
        {"/loop", service.url("/loop") + ": Too Many Redirects", 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        service.clear_requests();
        const auto result = send(get(service.url(c.path)));
        ASSERT_FALSE(result.ok());
        EXPECT_TRUE(result.error().starts_with(c.error_start)) << result.error();
        // The count includes the redirect's own request.
        EXPECT_EQ(service.requests().size(), c.requests);
    }
}

TEST(FakeServiceReplies, QueuedFirstThenTheRouteThenTheHandler) {
    FakeService service;
    // A queued once reply wins over the route and is used up in order. The route's reply comes
    // next, and the handler answers anything that matches no route.
    service.on("GET", "/r", {.body = "default"});
    service.once("GET", "/r", {.body = "first"});
    service.once("GET", "/r", {.status = 503, .body = "second"});
    service.set_handler(
        [](const RecordedRequest& r) { return FakeReply{.status = 418, .body = r.method + " " + r.target}; });
    FakeService bare;
    struct Case {
        FakeService* to;
        std::string method;
        std::string target;
        long status;
        std::string body;
    };
    // With no route and no handler, the service answers 404 with an empty body.
    const std::vector<Case> cases = {
        {&service, "GET", "/r", 200, "first"},
        {&service, "GET", "/r?x=1", 503, "second"}, // the query is not part of the route
        {&service, "GET", "/r", 200, "default"},
        {&service, "GET", "/r", 200, "default"},
        {&service, "POST", "/r", 418, "POST /r"}, // another method is another route
        {&service, "GET", "/other?q", 418, "GET /other?q"},
        {&bare, "GET", "/anything", 404, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method + " " + c.target);
        // Each case's method, path and query go to its own service unchanged.
        const auto result = send({.method = c.method, .url = c.to->url(c.target), .timeout = kPatient});
        ASSERT_TRUE(result.ok()) << result.error();
        EXPECT_EQ(result->status, c.status);
        // A body error is compared as text, so a failed read would show up as a mismatch.
        EXPECT_EQ(result->body.ok() ? *result->body : result->body.error(), c.body);
    }
}

TEST(FakeServiceReplies, StopsAtOnceWhileAnswersWait) {
    auto service = std::make_unique<FakeService>();
    // The reply is held back for 30 s, longer than the client's 8 s timeout.
    service->on("GET", "/slow", {.delay = 30s});
    const std::string url = service->url("/slow");
    Result<Response> result = Err("not sent");
    // The result is written by the client thread and read only after join.
    std::jthread client([&] { result = send({.url = url, .timeout = 8s}); });
    const auto deadline = std::chrono::steady_clock::now() + kPatient;
    // Waits up to kPatient for the request to arrive, so the stop happens while the reply is still
    // pending.
    while (service->requests().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(service->requests().size(), 1u);
    // Destroying the service stops it with the answer still waiting.
    service.reset();
    client.join();
    ASSERT_FALSE(result.ok());
    // The stop closed the connection: the client saw it end, not its own 8 s timeout run out,
    // which a stop that waited out the 30 s delay would have left it to.
    EXPECT_TRUE(result.error().starts_with(url + ": Network Error: ")) << result.error();
    EXPECT_EQ(result.error().find("timed out"), std::string::npos) << result.error();
}

TEST(IsBareHost, AcceptsHostNamesAndAddressesOnly) {
    struct Case {
        std::string host;
        bool bare;
    };
    // Bare means a host name, an IPv4 address or a bracketed IPv6 address, with an optional
    // all-digit port that is neither 0 nor above 65535. User info, path, query, fragment, blanks,
    // control bytes, percent signs, backslashes, underscores, empty labels and zone ids are
    // refused. Names in other scripts pass in either case, while a cut sequence, a non-letter
    // symbol and characters a name mapping would fold or drop are refused.
    const std::vector<Case> cases = {
        {"api.tolvex.net", true},
        {"API.Tolvex.NET", true},
        {"localhost", true},
        {"my-host.example", true},
        {"api.tolvex.net:8443", true},
        {"127.0.0.1", true},
        {"127.0.0.1:47301", true},
        {"пример.рф", true},
        {"ПРИМЕР.РФ:443", true},
        {"bücher.example", true},
        {"例え.テスト", true},
        {"xn--e1afmkfd.xn--p1ai", true},
        {"[::1]", true},
        {"[::1]:8443", true},
        {"[2001:db8::1]", true},
        {"[2001:db8:0:0:0:0:0:1]", true},
        {"[::ffff:192.0.2.1]", true},
        {"", false},
        {"a@b", false},
        {"user@api.tolvex.net", false},
        {"a/b", false},
        {"a?b", false},
        {"a#b", false},
        {"a b", false},
        {" api.tolvex.net", false},
        {"api.tolvex.net ", false},
        {"a\tb", false},
        {"a\rb", false},
        {"a\nb", false},
        {std::string("a\0b", 3), false},
        {"a\x7f"
         "b",
         false},
        {"a%2fb", false},
        {"a\\b", false},
        {"a_b", false},
        {"a..b", false},
        {".a", false},
        {"a.", false},
        {"host:", false},
        {"host:0", false},
        {"host:65536", false},
        {"host:80a", false},
        {"host:80:81", false},
        {":80", false},
        {"::1", false},
        {"[::1", false},
        {"[::1]x", false},
        {"[1::2::3]", false},
        {"[12345::1]", false},
        {"[::1%25eth0]", false},
        {"[g::1]", false},
        {"\xd0\xbf\xd1", false},         // cut UTF-8
        {"\xe2\x98\x83.example", false}, // a snowman is no letter
        // Characters the name mapping would drop or fold instead of refusing.
        {"ex\uFF0Fample", false},    // fullwidth solidus
        {"ex\uFF20ample", false},    // fullwidth commercial at
        {"ex\u00A0ample", false},    // no-break space
        {"ex\u00ADample", false},    // soft hyphen
        {"\uFB01le.example", false}, // the "fi" ligature
        {"ex\u3000ample", false},    // ideographic space
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(is_bare_host(c.host), c.bare);
    }
}

} // namespace
} // namespace tolvex::net
