/*
 * Exercises the request engine behind the API operations: host failover, the remembered host,
 * error texts, reply decoding and request headers. Each test builds an app from a primary and a
 * fallback host, usually fake services, a refusing port or a host kind chosen per case, and calls
 * get_json, post_json, post_json_typed or post_json_renewal directly. DomainState holds the manual
 * and the resolved host; helpers read it or plant a manual host, and remember_domain and
 * forget_domain set which host is tried first. Log lines at the API client target are captured to
 * check which hosts were probed and which one was resolved.
 */
#include "api/domain.h"
#include "api/request.h"
#include "fixtures/fake_api.h"
#include "fixtures/fake_service.h"
#include "fixtures/log_capture.h"
#include "fixtures/user_agent.h"

#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace tolvex::api {
namespace {

using namespace std::chrono_literals;
using testing::FakeService;
using testing::LogCapture;
using testing::make_api_app;
using testing::RecordedRequest;
using testing::RefusingPort;
using Lines = std::vector<std::string>;

// Long enough for a loaded machine; only the silent host waits for a timeout.
constexpr auto kTimeout = 5000ms;
// Used only when the primary is silent: that case must sit out its whole wait before failing over,
// and a shorter wait keeps the test quick.
constexpr auto kSilentTimeout = 1500ms;
// Decoding kAuthBody as an AuthResponse is expected to give kAuth.
const std::string kAuthBody =
    R"({"access_token":"a","refresh_token":"r","account_id":"id","is_anonymous":false})";
const AuthResponse kAuth{"a", "r", "id", false};

// Reads the resolved host under the DomainState lock; an empty lock counts as nothing resolved.
std::optional<std::string> resolved(const AppHandle& app) {
    auto lock = app.state<DomainState>().lock();
    return lock ? (*lock)->resolved_domain : std::nullopt;
}

// A manual host that set_manual_domain would refuse: the request engine does not rely on that.
void plant_manual_domain(const AppHandle& app, std::string host) {
    // ASSERT_TRUE needs a void function and, on failure, returns only from this helper, not from
    // the test.
    auto lock = app.state<DomainState>().lock();
    ASSERT_TRUE(lock);
    (*lock)->manual_domain = std::move(host);
}

// One API host for a failover case: what it does when a request reaches it.
enum class Host { Answers, Refuses, Silent, Untrusted, CutsBody };

// Builds one host of the given kind: a refusing port for Refuses, otherwise a fake service with a
// trusted or untrusted certificate, silent or not, that answers login with kAuthBody, cut after 10
// bytes for CutsBody.
struct HostUnderTest {
    explicit HostUnderTest(Host kind) : kind(kind) {
        if (kind == Host::Refuses) {
            port = std::make_unique<RefusingPort>();
            return;
        }
        service = std::make_unique<FakeService>(kind == Host::Untrusted ? FakeService::Certificate::Untrusted
                                                                        : FakeService::Certificate::Trusted);
        service->set_silent(kind == Host::Silent);
        testing::FakeReply reply{.status = 200, .body = kAuthBody};
        if (kind == Host::CutsBody)
            reply.cut_after = 10;
        service->on("POST", "/api/auth/login", reply);
    }
    // A refusing port records nothing, so its request count is zero.
    std::string host() const { return service ? service->host() : port->host(); }
    std::size_t requests() const { return service ? service->requests().size() : 0; }

    Host kind;
    std::unique_ptr<FakeService> service;
    std::unique_ptr<RefusingPort> port;
};

// Failover moves on when a host refuses, stays silent, presents an untrusted certificate or cuts a
// success body short, and the host that then answers becomes the resolved one. When both fail, the
// error describes the fallback, the last host tried, and nothing stays resolved.
TEST(RequestFailover, MovesOnOnlyWhenAHostCannotBeReached) {
    struct Case {
        const char* name;
        Host primary;
        Host fallback;
        bool ok;
        std::string error_part; // part of the error text when !ok
        Lines log;
        bool resolved_fallback; // else nothing is remembered
    };
    const std::vector<Case> cases = {
        {"primary answers", Host::Answers, Host::Refuses, true, "", {"INFO api resolved → primary"}, false},
        {"primary refuses",
         Host::Refuses,
         Host::Answers,
         true,
         "",
         {"WARN api probe failed → primary", "INFO api resolved → fallback"},
         true},
        {"primary silent",
         Host::Silent,
         Host::Answers,
         true,
         "",
         {"WARN api probe failed → primary", "INFO api resolved → fallback"},
         true},
        {"primary untrusted",
         Host::Untrusted,
         Host::Answers,
         true,
         "",
         {"WARN api probe failed → primary", "INFO api resolved → fallback"},
         true},
        {"primary cuts its success body",
         Host::CutsBody,
         Host::Answers,
         true,
         "",
         {"WARN api probe failed → primary", "INFO api resolved → fallback"},
         true},
        {"both refuse",
         Host::Refuses,
         Host::Refuses,
         false,
         "Connection Failed",
         {"WARN api probe failed → primary", "WARN api probe failed → fallback"},
         false},
        {"fallback untrusted",
         Host::Refuses,
         Host::Untrusted,
         false,
         "TLS",
         {"WARN api probe failed → primary", "WARN api probe failed → fallback"},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HostUnderTest primary(c.primary), fallback(c.fallback);
        AppHandle app = make_api_app(primary.host(), fallback.host());
        // The primary is remembered first so every case starts there and probes primary, then
        // fallback.
        remember_domain(app, primary.host());
        const LogCapture log;

        const auto timeout = c.primary == Host::Silent ? kSilentTimeout : kTimeout;
        auto result =
            post_json_typed<AuthResponse>(app, "/auth/login", {{"email", "e"}}, std::nullopt, timeout);

        ASSERT_EQ(result.ok(), c.ok) << (result.ok() ? "" : result.error());
        if (c.ok) {
            EXPECT_EQ(*result, kAuth);
        } else {
            // The description of the failure on the last host tried, which names that host's URL.
            EXPECT_TRUE(result.error().starts_with("https://" + fallback.host() + "/api/auth/login: "))
                << result.error();
            EXPECT_NE(result.error().find(c.error_part), std::string::npos) << result.error();
        }
        EXPECT_EQ(log.leveled(logging::kApiClientTarget), c.log);
        // Expected resolved host: the fallback after a failover, the primary when it answered,
        // none when every host failed, so a total failure also forgets the remembered primary.
        EXPECT_EQ(resolved(app), c.resolved_fallback ? std::optional(fallback.host())
                                 : c.ok              ? std::optional(primary.host())
                                                     : std::nullopt);
    }
}

TEST(RequestFailover, LastHostFirstThenTheOthersAndATransportFailureForgetsIt) {
    FakeService primary, fallback;
    primary.on("GET", "/api/auth/me",
               {.status = 200, .body = R"({"account_id":"p","is_anonymous":false,"is_active":true})"});
    fallback.on("GET", "/api/auth/me",
                {.status = 200, .body = R"({"account_id":"f","is_anonymous":false,"is_active":true})"});
    AppHandle app = make_api_app(primary.host(), fallback.host());

    // With the fallback remembered it is tried first and, since it answers, the primary gets no
    // request.
    remember_domain(app, fallback.host());
    auto me = get_json<MeResponse>(app, "/auth/me", "t", kTimeout);
    ASSERT_TRUE(me.ok()) << me.error();
    EXPECT_EQ(me->account_id, "f");
    EXPECT_EQ(primary.requests().size(), 0u);

    // A manual host that may not go into a URL fails like an unreachable one; failover goes on.
    plant_manual_domain(app, "evil.test/x?y=");
    // Remembering the planted manual host makes it the first try; it fails, is logged as the
    // manual probe, and the primary that then answers replaces it as resolved.
    remember_domain(app, "evil.test/x?y=");
    // Captured from here so only the second request's log lines are compared.
    const LogCapture log;
    me = get_json<MeResponse>(app, "/auth/me", "t", kTimeout);
    ASSERT_TRUE(me.ok()) << me.error();
    EXPECT_EQ(me->account_id, "p");
    EXPECT_EQ(log.leveled(logging::kApiClientTarget),
              (Lines{"WARN api probe failed → manual", "INFO api resolved → primary"}));
    EXPECT_EQ(resolved(app), primary.host());

    // A host with a path is no bare host either, even when the text before the path is one.
    FakeService behind_path;
    behind_path.on("GET", "/x/api/auth/me",
                   {.status = 200, .body = R"({"account_id":"m","is_anonymous":false,"is_active":true})"});
    // The planted host has a path, so the fake behind it is never asked and the primary answers
    // again.
    plant_manual_domain(app, behind_path.host() + "/x");
    me = get_json<MeResponse>(app, "/auth/me", "t", kTimeout);
    ASSERT_TRUE(me.ok()) << me.error();
    EXPECT_EQ(me->account_id, "p");
    EXPECT_TRUE(behind_path.requests().empty());
}

// A failover resends the exact bytes the first host got, and post_json succeeds on an answer whose
// body it cannot read.
TEST(RequestFailover, TheSameBodyGoesToEveryHostAndPostJsonIgnoresAnUnreadableBody) {
    FakeService primary, fallback;
    // Cutting the primary's login reply after 5 bytes forces the same request on to the fallback.
    primary.on("POST", "/api/auth/login", {.status = 200, .body = kAuthBody, .cut_after = 5});
    fallback.on("POST", "/api/auth/login", {.status = 200, .body = kAuthBody});
    primary.on("POST", "/api/auth/logout", {.status = 200, .body = "whatever comes", .cut_after = 3});
    AppHandle app = make_api_app(primary.host(), fallback.host());

    const nlohmann::json body = {{"password", "p w"}, {"email", "тест@example.test"}, {"n", 1}};
    ASSERT_TRUE(post_json_typed<AuthResponse>(app, "/auth/login", body, std::nullopt, kTimeout).ok());
    // The object is written with its keys in sorted order and non-ASCII text unescaped, byte for
    // byte as both hosts received it.
    const std::string sent = R"({"email":"тест@example.test","n":1,"password":"p w"})";
    ASSERT_EQ(primary.requests().size(), 1u);
    ASSERT_EQ(fallback.requests().size(), 1u);
    EXPECT_EQ(primary.requests()[0].body, sent);
    EXPECT_EQ(fallback.requests()[0].body, sent);

    // With nothing remembered the logout starts at the primary; its cut body still counts as
    // success, the fallback is not asked, and the primary becomes resolved.
    forget_domain(app);
    fallback.clear_requests();
    auto logout = post_json(app, "/auth/logout", nlohmann::json::object(), std::nullopt, kTimeout);
    EXPECT_TRUE(logout.ok()) << logout.error();
    EXPECT_EQ(fallback.requests().size(), 0u);
    EXPECT_EQ(resolved(app), primary.host());
}

TEST(RequestFailover, AllHostsUnreachableBeforeAnyDescriptionGivesTheNetworkText) {
    // An empty description means no host was described, so the fixed network message is returned;
    // any description passes through unchanged.
    EXPECT_EQ(network_error_text(""), NETWORK_ERROR_MESSAGE);
    EXPECT_EQ(network_error_text("https://h/api/x: Dns Failed"), "https://h/api/x: Dns Failed");
    // Pins the message's byte length, so any change to its text shows here.
    EXPECT_EQ(NETWORK_ERROR_MESSAGE.size(), 128u);
}

// A detail key in a JSON object is shown, a string as is and any other value as compact JSON with
// sorted keys, cut to at most 512 bytes at a character boundary with "…" added. Without a usable
// detail the text is "HTTP <status>: <body>" for a body of at most 200 bytes, else "HTTP
// <status>".
TEST(HttpErrorText, DetailOrTheStatusWithAShortBody) {
    const std::string bytes200(200, 'x');
    std::string cyrillic200;
    // 100 two-byte letters make exactly 200 bytes, the largest body still shown.
    for (int i = 0; i < 100; ++i)
        cyrillic200 += "ж";
    // nested(n) counts the outer object as a level: nested(128) puts 127 nested arrays under
    // detail, which are still shown, while nested(129) is refused and, at 267 bytes, falls back to
    // the status alone.
    auto nested = [](int levels) {
        return R"({"detail":)" + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
    };
    std::string cyrillic2000, numbers;
    // 1000 two-byte letters give 2000 bytes, cut to 512 bytes or 256 letters; the 1999-byte digit
    // list cut to 511 bytes plus its bracket also makes 512.
    for (int i = 0; i < 1000; ++i) {
        cyrillic2000 += "я";
        numbers += (i ? "," : "") + std::to_string(i % 10);
    }
    struct Case {
        long status;
        std::string body;
        std::string expected;
    };
    const std::vector<Case> cases = {
        // A detail is shown by its head only, cut at a character.
        {500, R"({"detail":")" + cyrillic2000 + "\"}", cyrillic2000.substr(0, 512) + "…"},
        {500, R"({"detail":[)" + numbers + "]}", "[" + numbers.substr(0, 511) + "…"},
        {404, "", "HTTP 404: "},
        {404, bytes200, "HTTP 404: " + bytes200},
        {404, bytes200 + "x", "HTTP 404"},
        {502, cyrillic200, "HTTP 502: " + cyrillic200},
        {502, cyrillic200 + "x", "HTTP 502"},
        {500, R"({"detail":"Сервис недоступен"})", "Сервис недоступен"},
        // A failure always has a text: an empty detail says nothing, the answer is shown without it.
        {500, R"({"detail":""})", R"(HTTP 500: {"detail":""})"},
        {400, R"({"detail":null})", "null"},
        {400, R"({"detail":["a",1]})", R"(["a",1])"},
        {400, R"({"detail": {"z": 1, "a": [true, 2.5], "m": "é"}})", R"({"a":[true,2.5],"m":"é","z":1})"},
        {400, R"({"detail":"a\"b"})", "a\"b"},
        {400, R"({"detail":42})", "42"},
        {400, R"({"Detail":"x"})", R"(HTTP 400: {"Detail":"x"})"},
        {400, R"(["detail"])", R"(HTTP 400: ["detail"])"},
        {400, R"("detail")", R"(HTTP 400: "detail")"},
        {400, R"({"detail":"x"} trailing)", R"(HTTP 400: {"detail":"x"} trailing)"},
        {400, nested(128), std::string(127, '[') + std::string(127, ']')},
        {400, nested(129), "HTTP 400"},
        {500, std::string(200'000, '['), "HTTP 500"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body.substr(0, 60));
        EXPECT_EQ(http_error_text(c.status, c.body), c.expected);
    }
}

// An HTTP error ends the request at the first host with no failover, no log line and the resolved
// host kept. Only a GET or a renewal puts AUTH401| before a 401's text; a redirect is returned as
// an error, not followed; invalid UTF-8 becomes the Unicode replacement character; a cut error
// body shows as empty.
TEST(RequestHttpError, EndsTheRequestWithoutFailoverOrLogAndMarksOnlyGetAndRenewalUnauthorized) {
    struct Case {
        const char* name;
        const char* method; // "GET", "POST" (typed), "renewal" or "post_json"
        testing::FakeReply reply;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"get 401", "GET", {.status = 401, .body = R"({"detail":"Token expired"})"}, "AUTH401|Token expired"},
        {"get 401 empty", "GET", {.status = 401}, "AUTH401|HTTP 401: "},
        {"get 403", "GET", {.status = 403, .body = R"({"detail":"Forbidden"})"}, "Forbidden"},
        {"typed post 401", "POST", {.status = 401, .body = R"({"detail":"Token expired"})"}, "Token expired"},
        {"renewal 401",
         "renewal",
         {.status = 401, .body = R"({"detail":"Недействительный refresh token"})"},
         "AUTH401|Недействительный refresh token"},
        {"renewal 500", "renewal", {.status = 500, .body = R"({"detail":"down"})"}, "down"},
        {"post_json 401",
         "post_json",
         {.status = 401, .body = R"({"detail":"Token expired"})"},
         "Token expired"},
        {"500 with detail", "POST", {.status = 500, .body = R"({"detail":"down"})"}, "down"},
        {"404 html",
         "GET",
         {.status = 404, .body = "<html>" + std::string(195, ' ') + "</html>"},
         "HTTP 404"},
        {"not UTF-8", "GET", {.status = 500, .body = "bad \xff byte"}, "HTTP 500: bad \xef\xbf\xbd byte"},
        {"cut error body", "GET", {.status = 502, .body = "abcdefgh", .cut_after = 2}, "HTTP 502: "},
        // A body (the sign-in's password) is never sent on to another host: the redirect is the answer.
        {"typed post redirected elsewhere",
         "POST",
         {.status = 307, .headers = {{"Location", "https://localhost:9/api/x"}}},
         "HTTP 307: "},
        {"post_json redirected elsewhere",
         "post_json",
         {.status = 308, .headers = {{"Location", "https://localhost:9/api/x"}}},
         "HTTP 308: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeService primary, fallback;
        // The typed POST, the renewal and post_json all go out as POST.
        const std::string method = c.method == std::string("GET") ? "GET" : "POST";
        primary.on(method, "/api/x", c.reply);
        // The fallback would answer, so any failover would show as a request there.
        fallback.on(method, "/api/x", {.status = 200, .body = "{}"});
        AppHandle app = make_api_app(primary.host(), fallback.host());
        // The stray remembered host is replaced by the primary before the request, and
        // set_manual_domain accepts empty text here.
        remember_domain(app, "left-over.test");
        ASSERT_TRUE(set_manual_domain(app, "").ok());
        remember_domain(app, primary.host());
        const LogCapture log;

        std::string error;
        if (c.method == std::string("GET")) {
            auto r = get_json<PaymentLinkResponse>(app, "/x", "t", kTimeout);
            error = r.ok() ? "no error" : r.error();
        } else if (c.method == std::string("POST")) {
            auto r = post_json_typed<PaymentLinkResponse>(app, "/x", nlohmann::json::object(), "t", kTimeout);
            error = r.ok() ? "no error" : r.error();
        } else if (c.method == std::string("renewal")) {
            auto r = post_json_renewal<PaymentLinkResponse>(app, "/x", nlohmann::json::object(), kTimeout);
            error = r.ok() ? "no error" : r.error();
        } else {
            auto r = post_json(app, "/x", nlohmann::json::object(), "t", kTimeout);
            error = r.ok() ? "no error" : r.error();
        }
        EXPECT_EQ(error, c.expected);
        EXPECT_EQ(fallback.requests().size(), 0u);
        EXPECT_EQ(log.leveled(logging::kApiClientTarget), Lines{});
        EXPECT_EQ(resolved(app), primary.host());
    }
}

// A reply that does not decode ends the request at the first host, remembered or not, with no
// failover, no log and the resolved host unchanged; the error is "Ответ API: " plus the decoder's
// text with line and column.
TEST(RequestDecode, AnAnswerThatDoesNotDecodeEndsTheRequest) {
    struct Case {
        testing::FakeReply reply;
        std::string expected;
    };
    // Columns point at the failing character: the first body's closing brace is column 58;
    // kAuthBody has 79 characters, so after its space the trailing { is column 81; {"extra": takes
    // 9 characters and the 256 brackets end at 265, so the brace is column 266.
    const std::vector<Case> cases = {
        {{.status = 200, .body = R"({"refresh_token":"r","account_id":"i","is_anonymous":true})"},
         "Ответ API: missing field `access_token` at line 1 column 58"},
        {{.status = 204}, "Ответ API: EOF while parsing a value at line 1 column 0"},
        {{.status = 200, .body = "{\n  \"access_token\": 5}"},
         "Ответ API: invalid type: integer `5`, expected a string at line 2 column 19"},
        {{.status = 200, .body = kAuthBody + " {}"}, "Ответ API: trailing characters at line 1 column 81"},
        // An undefined key's value is skipped at any depth.
        {{.status = 200, .body = R"({"extra":)" + std::string(128, '[') + std::string(128, ']') + "}"},
         "Ответ API: missing field `access_token` at line 1 column 266"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        FakeService primary, fallback;
        primary.on("POST", "/api/auth/login", c.reply);
        fallback.on("POST", "/api/auth/login", {.status = 200, .body = kAuthBody});
        for (bool remembered : {true, false}) {
            SCOPED_TRACE(remembered ? "primary remembered" : "nothing remembered");
            AppHandle app = make_api_app(primary.host(), fallback.host());
            if (remembered)
                remember_domain(app, primary.host());
            const LogCapture log;

            auto result = post_json_typed<AuthResponse>(app, "/auth/login", nlohmann::json::object(),
                                                        std::nullopt, kTimeout);
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error(), c.expected);
            EXPECT_EQ(fallback.requests().size(), 0u);
            EXPECT_EQ(log.leveled(logging::kApiClientTarget), Lines{});
            // A decoding failure neither remembers the primary nor forgets it.
            EXPECT_EQ(resolved(app), remembered ? std::optional(primary.host()) : std::nullopt);
        }
    }
}

TEST(RequestHeaders, ContentTypeAndBearerForPostAuthorizationAndAcceptForGet) {
    FakeService primary;
    // An empty url decodes as a PaymentLinkResponse, so both paths succeed.
    primary.on("POST", "/api/p", {.status = 200, .body = R"({"url":""})"});
    primary.on("GET", "/api/g", {.status = 200, .body = R"({"url":""})"});
    RefusingPort fallback;
    AppHandle app = make_api_app(primary.host(), fallback.host());
    const std::string agent = "User-Agent: " + testing::program_user_agent();

    struct Case {
        const char* name;
        std::function<bool()> send;
        Lines headers; // every header as received, in order ("Host" without its value)
    };
    // An empty token still produces an "Authorization: Bearer " header; only a missing token
    // leaves it out.
    const std::vector<Case> cases = {
        {"post without token",
         [&] { return post_json(app, "/p", nlohmann::json::object(), std::nullopt, kTimeout).ok(); },
         {"Host", agent, "Accept: */*", "Content-Type: application/json", "Content-Length: 2"}},
        {"post with token",
         [&] {
             return post_json_typed<PaymentLinkResponse>(app, "/p", nlohmann::json::object(), "tok", kTimeout)
                 .ok();
         },
         {"Host", agent, "Accept: */*", "Content-Type: application/json", "Authorization: Bearer tok",
          "Content-Length: 2"}},
        {"post with empty token",
         [&] { return post_json(app, "/p", nlohmann::json::object(), std::string(), kTimeout).ok(); },
         {"Host", agent, "Accept: */*", "Content-Type: application/json", "Authorization: Bearer ",
          "Content-Length: 2"}},
        {"get",
         [&] { return get_json<PaymentLinkResponse>(app, "/g", "tok", kTimeout).ok(); },
         {"Host", agent, "Authorization: Bearer tok", "Accept: application/json"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        primary.clear_requests();
        ASSERT_TRUE(c.send());
        ASSERT_EQ(primary.requests().size(), 1u);
        const RecordedRequest request = primary.requests()[0];
        Lines headers;
        for (const auto& h : request.headers)
            headers.push_back(h.name == "Host" ? h.name : h.name + ": " + h.value);
        EXPECT_EQ(headers, c.headers);
        // A case whose name starts with post must arrive as a POST; an empty object is sent as
        // "{}" and a GET carries no body.
        EXPECT_EQ(request.method == "POST", std::string(c.name).starts_with("post"));
        EXPECT_EQ(request.body, request.method == "POST" ? "{}" : "");
    }
}

// A token with CR LF fails with a "Bad Header" error before anything is sent, and neither host is
// tried.
TEST(RequestHeaders, AHeaderValueWithALineBreakIsNeverSent) {
    FakeService primary, fallback;
    AppHandle app = make_api_app(primary.host(), fallback.host());
    auto result = get_json<MeResponse>(app, "/auth/me", "tok\r\nX-Injected: 1", kTimeout);
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.error().find("Bad Header"), std::string::npos) << result.error();
    EXPECT_EQ(primary.requests().size() + fallback.requests().size(), 0u);
}

} // namespace
} // namespace tolvex::api
