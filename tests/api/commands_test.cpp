/*
 * Checks the API commands end to end. Each call goes by name through invoke to the command, which
 * talks to a FakeApi service holding one fixture account, and the whole CommandReply (success
 * flag, text, count) is compared. The fixture builds the app with the fake service as its first
 * host and a refusing port as its second. Cases within a test run in order against shared service
 * state, so issued tokens, ended sessions and notifications marked read carry over from one case
 * to the next. check_domain is tested on an app of its own.
 */
#include "api/commands.h"
#include "api/domain.h"
#include "fixtures/call_recorder.h"
#include "fixtures/fake_api.h"
#include "fixtures/fake_service.h"
#include "net/https.h"

#include <gtest/gtest.h>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace tolvex::api {
namespace {

using testing::CommandReply;
using testing::FakeApi;
using testing::invoke;
using testing::make_api_app;
using testing::RefusingPort;

using Command = void (*)(IpcCall);

// Pairs a routed command name with its function, so tests can look commands up by name or loop
// over all of them.
struct Named {
    const char* name;
    Command command;
};

// Every API command of this module, by the name the dispatcher routes.
const std::vector<Named> kCommands = {
    {"api_login_email", api_login_email},
    {"api_login_account_id", api_login_account_id},
    {"api_register_anon", api_register_anon},
    {"api_refresh", api_refresh},
    {"api_logout", api_logout},
    {"api_me", api_me},
    {"api_subscription", api_subscription},
    {"api_notifications", api_notifications},
    {"api_notifications_unread", api_notifications_unread},
    {"api_mark_notifications_read", api_mark_notifications_read},
    {"api_support_report", api_support_report},
    {"api_payment_link", api_payment_link},
};

// A linear search; an unknown name records a non-fatal test failure and returns null.
Command command_named(const std::string& name) {
    for (const auto& c : kCommands) {
        if (name == c.name)
            return c.command;
    }
    ADD_FAILURE() << "no command " << name;
    return nullptr;
}

// Every reply the tests expect carries a count of 1.
CommandReply ok(std::string json) {
    return {true, std::move(json), 1};
}
CommandReply failed(std::string text) {
    return {false, std::move(text), 1};
}

class ApiCommands : public ::testing::Test {
protected:
    // api_ and refused_ are declared before app_, so both already exist when make_api_app reads
    // their hosts. The account has one plan, two servers (the second has a backup host and is
    // disabled) and two notifications: the unread one has a negative id and quotes in its body.
    ApiCommands() : app_(make_api_app(api_.host(), refused_.host())) {
        api_.add_account(
            {.account_id = "acc-1",
             .email = "user@example.test",
             .password = "secret",
             .plan = SubscriptionPlan{7, "month", "active", "2030-01-01T00:00:00Z", std::nullopt},
             .servers = {{"de-1", "🇩🇪", "Германия", "Франкфурт", "de1.srv.example.test", std::nullopt, true},
                         {"nl-1", "🇳🇱", "Нидерланды", "Амстердам", "nl1.srv.example.test",
                          "nl1b.srv.example.test", false}},
             .notifications = {{-5, "Привет", "Текст \"в кавычках\"", false, "2030-01-01"},
                               {6, "Old", "read", true, "2029-12-31"}}});
    }

    CommandReply call(const std::string& name, std::optional<std::string> args) {
        return invoke(command_named(name), app_, name, std::move(args));
    }

    FakeApi api_;
    RefusingPort refused_;
    AppHandle app_;
};

// The service numbers the tokens it issues in order. sign_in takes access-1, so the logins and the
// refresh get 2 to 5. The expected JSON shows that keys come out in the record's declared order
// whatever order the arguments use, and that unknown argument keys such as "extra" are ignored.
TEST_F(ApiCommands, ReplyWithTheRecordWrittenInDeclaredOrder) {
    const std::string sub = api_.service().url("/sub/acc-1");
    const std::string token = api_.sign_in("acc-1").access_token; // access-1
    struct Case {
        const char* name;
        std::string args;
        CommandReply expected;
    };
    // Order matters here. api_refresh spends refresh-2 from the email login, and api_logout spends
    // refresh-3 and access-1. The final api_me then shows that access-1 is refused once that
    // session has ended.
    const std::vector<Case> cases = {
        {"api_login_email", R"({"password": "secret", "email": "user@example.test", "extra": [1]})",
         ok(R"({"access_token":"access-2","refresh_token":"refresh-2","account_id":"acc-1","is_anonymous":false})")},
        {"api_login_account_id", R"({"accountId": "acc-1"})",
         ok(R"({"access_token":"access-3","refresh_token":"refresh-3","account_id":"acc-1","is_anonymous":false})")},
        {"api_register_anon", R"({"anything": true})",
         ok(R"({"access_token":"access-4","refresh_token":"refresh-4","account_id":"anon-1","is_anonymous":true})")},
        {"api_refresh", R"({"refreshToken": "refresh-2"})",
         ok(R"({"access_token":"access-5","refresh_token":"refresh-5","account_id":"acc-1","is_anonymous":false})")},
        {"api_me", R"({"token": ")" + token + R"("})",
         ok(R"({"account_id":"acc-1","is_anonymous":false,"is_active":true,"email":"user@example.test"})")},
        {"api_subscription", R"({"token": ")" + token + R"("})",
         ok(R"({"is_active":true,"subscription_url":")" + sub +
            R"(","subscription":{"id":7,"plan":"month","status":"active","expires_at":"2030-01-01T00:00:00Z",)"
            R"("created_at":null},"servers":[{"id":"de-1","flag":"🇩🇪","country":"Германия","city":"Франкфурт",)"
            R"("input_host":"de1.srv.example.test","backup_host":null,"enabled":true},{"id":"nl-1","flag":"🇳🇱",)"
            R"("country":"Нидерланды","city":"Амстердам","input_host":"nl1.srv.example.test",)"
            R"("backup_host":"nl1b.srv.example.test","enabled":false}],"data_limit":null,"data_used":null})")},
        {"api_notifications", R"({"token": ")" + token + R"("})",
         ok(R"({"items":[{"id":-5,"title":"Привет","body":"Текст \"в кавычках\"","is_read":false,)"
            R"("created_at":"2030-01-01"},{"id":6,"title":"Old","body":"read","is_read":true,)"
            R"("created_at":"2029-12-31"}],"unread_count":1})")},
        {"api_notifications_unread", R"({"token": ")" + token + R"("})",
         ok(R"({"count":1,"items":[{"id":-5,"title":"Привет","body":"Текст \"в кавычках\"","is_read":false,)"
            R"("created_at":"2030-01-01"}]})")},
        {"api_mark_notifications_read", R"({"token": ")" + token + R"("})", ok("null")},
        {"api_support_report", R"({"token": ")" + token + R"(", "message": null})", ok("null")},
        {"api_payment_link", R"({"token": ")" + token + R"("})",
         ok(R"("https://pay.example.test/checkout?plan=month")")},
        {"api_logout", R"({"refreshToken": "refresh-3", "accessToken": ")" + token + R"("})", ok("null")},
        {"api_me", R"({"token": ")" + token + R"("})", failed("AUTH401|Токен недействителен или истёк")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(call(c.name, c.args), c.expected);
    }
    // Marking read changed the unread notification with id -5.
    EXPECT_TRUE(api_.account("acc-1")->notifications[0].is_read);
    ASSERT_EQ(api_.support_reports().size(), 1u);
    // A null message is sent as an empty string, and the absent technicalInfo is sent as null.
    EXPECT_EQ(api_.support_reports()[0].body, R"({"message":"","technical_info":null})");
}

// The four reading commands and the token renewal mark a 401: a refused renewal ends the session.
TEST_F(ApiCommands, AnExpiredTokenIsMarkedOnTheReadingCommandsAndTheRenewal) {
    const auto tokens = api_.sign_in("acc-1");
    api_.expire_access_tokens();
    const std::string expired = "Токен недействителен или истёк";
    // One argument object carries every key any of these commands reads, so the same args serve
    // each case.
    const std::string args = R"({"token": ")" + tokens.access_token +
                             R"(", "refreshToken": "nope", "accessToken": ")" + tokens.access_token + R"("})";
    struct Case {
        const char* name;
        CommandReply expected;
    };
    // Only the four reading commands and the renewal get the AUTH401| prefix; the three acting
    // commands give the bare text, and logout succeeds even with an expired token.
    const std::vector<Case> cases = {
        {"api_me", failed("AUTH401|" + expired)},
        {"api_subscription", failed("AUTH401|" + expired)},
        {"api_notifications", failed("AUTH401|" + expired)},
        {"api_notifications_unread", failed("AUTH401|" + expired)},
        {"api_mark_notifications_read", failed(expired)},
        {"api_support_report", failed(expired)},
        {"api_payment_link", failed(expired)},
        {"api_refresh", failed("AUTH401|Недействительный refresh token")},
        {"api_logout", ok("null")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(call(c.name, args), c.expected);
    }
    // The session goes on with a refreshed token.
    const CommandReply refreshed =
        call("api_refresh", R"({"refreshToken": ")" + tokens.refresh_token + R"("})");
    ASSERT_TRUE(refreshed.ok) << refreshed.text;
    const std::string fresh = nlohmann::json::parse(refreshed.text)["access_token"];
    EXPECT_TRUE(call("api_me", R"({"token": ")" + fresh + R"("})").ok);
}

// Each expected error starts after "invalid args `" with the key at fault. Key names are
// case-sensitive, and a non-object payload counts as missing every key. The first bad key in
// declared order is reported: email before a wrongly typed password, refreshToken before
// accessToken. A missing payload, shown as a bytes payload, gets its own message.
TEST_F(ApiCommands, ArgumentsAreReadInOrderAndABadOneSendsNothing) {
    const std::string bad = "invalid args `";
    struct Case {
        const char* name;
        std::optional<std::string> args;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"api_me", "{}", "token` for command `api_me`: command api_me missing required key token"},
        {"api_me", R"({"token": null})",
         "token` for command `api_me`: invalid type: null, expected a string"},
        {"api_me", R"({"Token": "t"})",
         "token` for command `api_me`: command api_me missing required key token"},
        {"api_subscription", R"(["t"])",
         "token` for command `api_subscription`: command api_subscription missing required key token"},
        {"api_login_email", R"({"password": 1})",
         "email` for command `api_login_email`: command api_login_email missing required key email"},
        {"api_login_email", R"({"email": "e", "password": true})",
         "password` for command `api_login_email`: invalid type: boolean `true`, expected a string"},
        {"api_login_account_id", R"({"account_id": "a"})",
         "accountId` for command `api_login_account_id`: command api_login_account_id missing required key "
         "accountId"},
        {"api_logout", R"({"refreshToken": 1, "accessToken": 2})",
         "refreshToken` for command `api_logout`: invalid type: integer `1`, expected a string"},
        {"api_logout", R"({"accessToken": ["a"]})",
         "accessToken` for command `api_logout`: invalid type: sequence, expected a string"},
        {"api_support_report", R"({"token": "t", "message": 1, "technicalInfo": 2})",
         "message` for command `api_support_report`: invalid type: integer `1`, expected a string"},
        {"api_support_report", R"({"token": "t", "technicalInfo": 2.5})",
         "technicalInfo` for command `api_support_report`: invalid type: floating point `2.5`, expected a "
         "string"},
        {"api_payment_link", std::nullopt,
         "token` for command `api_payment_link`: command api_payment_link expected a value for key token but "
         "the IPC call used a bytes payload"},
        {"api_logout", std::nullopt,
         "refreshToken` for command `api_logout`: command api_logout expected a value for key refreshToken "
         "but "
         "the IPC call used a bytes payload"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.args.value_or("bytes payload"));
        EXPECT_EQ(call(c.name, c.args), failed(bad + c.error));
    }
    // No failing case reached the service: arguments are checked before any request is sent.
    EXPECT_EQ(api_.service().requests().size(), 0u);
}

// api_register_anon accepts no payload or a non-object. api_logout with absent, null or non-object
// arguments still sends one request, with an empty JSON body and no Authorization header.
TEST_F(ApiCommands, CommandsWithoutRequiredKeysRunOnAnyArguments) {
    struct Case {
        const char* name;
        std::optional<std::string> args;
    };
    const std::vector<Case> cases = {
        {"api_register_anon", std::nullopt},
        {"api_register_anon", "[]"},
        {"api_logout", "{}"},
        {"api_logout", R"({"refreshToken": null, "accessToken": null})"},
        {"api_logout", R"("not an object")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.args.value_or("bytes payload"));
        // Clearing the requests before each call lets the check below count that one call's
        // request.
        api_.service().clear_requests();
        EXPECT_TRUE(call(c.name, c.args).ok);
        ASSERT_EQ(api_.service().requests().size(), 1u);
        if (std::string(c.name) == "api_logout") {
            EXPECT_EQ(api_.service().requests()[0].body, "{}");
            EXPECT_EQ(api_.service().requests()[0].header("Authorization"), std::nullopt);
        }
    }
}

// The payment URL comes back as a JSON string, with quotes and backslashes escaped and non-ASCII
// kept as is. An empty URL gives "".
TEST_F(ApiCommands, PaymentLinkRepliesTheUrlAsAJsonString) {
    const std::string token = api_.sign_in("acc-1").access_token;
    const std::string args = R"({"token": ")" + token + R"("})";
    struct Case {
        std::optional<std::string> body; // the service's answer; nothing for the regular one
        std::string url;
        CommandReply expected;
    };
    const std::vector<Case> cases = {
        {std::nullopt, "", ok(R"("")")},
        {std::nullopt, "https://pay.test/?a=\"1\"&b=\\ю", ok(R"("https://pay.test/?a=\"1\"&b=\\ю")")},
        {R"({"URL": "https://pay.test/"})", "", failed("Ответ API: missing field `url` at line 1 column 28")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        api_.set_payment_url(c.url);
        // once replaces the service's answer for a single request. The third case's "URL" does not
        // match the required lowercase key, so the reply is the Russian "API answer" prefix plus
        // the parser's message.
        if (c.body)
            api_.service().once("POST", "/api/auth/payment-link", {.status = 200, .body = *c.body});
        EXPECT_EQ(call("api_payment_link", args), c.expected);
    }
}

// An active account's subscription_url is fetched over HTTPS, and its body must equal the
// account's subscription text. An inactive anonymous account gets a non-string subscription_url,
// so nothing is fetched.
TEST_F(ApiCommands, TheSubscriptionUrlServesTheSubscriptionText) {
    api_.add_account(
        {.account_id = "acc-2", .subscription_text = "vless://id@de1.srv.example.test:443?type=tcp#DE\n"});
    api_.add_account({.account_id = "anon", .is_anonymous = true, .is_active = false});
    struct Case {
        std::string account_id;
        std::optional<std::string> text; // nothing: no subscription_url
    };
    const std::vector<Case> cases = {
        {"acc-2", "vless://id@de1.srv.example.test:443?type=tcp#DE\n"},
        {"anon", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.account_id);
        const std::string token = api_.sign_in(c.account_id).access_token;
        const CommandReply reply = call("api_subscription", R"({"token": ")" + token + R"("})");
        ASSERT_TRUE(reply.ok) << reply.text;
        const auto url = nlohmann::json::parse(reply.text)["subscription_url"];
        // For the anonymous account, the subscription_url must not be a string.
        ASSERT_EQ(url.is_string(), c.text.has_value());
        if (!c.text)
            continue;
        auto answer = net::send({.url = url.get<std::string>()});
        ASSERT_TRUE(answer.ok()) << answer.error();
        EXPECT_EQ(answer->status, 200);
        EXPECT_EQ(*answer->body, *c.text);
    }
}

// Both hosts refuse the connection. The reply names the second host, the last one tried, with the
// transport's description.
TEST_F(ApiCommands, NoHostReachableGivesTheLastTransportDescription) {
    RefusingPort primary;
    AppHandle app = make_api_app(primary.host(), refused_.host());
    const CommandReply reply = invoke(api_me, app, "api_me", R"({"token": "t"})");
    EXPECT_FALSE(reply.ok);
    EXPECT_TRUE(reply.text.starts_with("https://" + refused_.host() + "/api/auth/me: Connection Failed"))
        << reply.text;
}

TEST_F(ApiCommands, AJobThatFailsInsideGivesTheJoinFailureTextAndTheAppGoesOn) {
    // Without its DomainState the request loop breaks a start-up invariant inside the job.
    AppHandle broken(Deployment{}, platform::Paths{});
    // Every command must fail the same way: a single reply whose text is the task's panic message,
    // whatever arguments it is given.
    for (const auto& c : kCommands) {
        SCOPED_TRACE(c.name);
        const CommandReply reply =
            invoke(c.command, broken, c.name,
                   R"({"token": "t", "email": "e", "password": "p", "accountId": "a", "refreshToken": "r"})");
        EXPECT_FALSE(reply.ok);
        EXPECT_EQ(reply.count, 1);
        EXPECT_TRUE(std::regex_match(
            reply.text, std::regex(R"(task \d+ panicked with message "managed state not registered")")))
            << reply.text;
    }
    // The fixture's app still serves commands after the broken app's jobs have failed.
    EXPECT_TRUE(call("api_register_anon", "{}").ok);
}

// A health answer of 503 still counts as reachable: the check replies true. Spaces and U+00A0
// around the host are trimmed. A refused port and an empty domain both give false rather than an
// error, while a null or missing domain and a bytes payload are argument errors.
TEST(DomainCheckCommand, RepliesTheProbesAnswerOrTheArgumentError) {
    testing::FakeService answering;
    answering.on("GET", "/api/health", {.status = 503});
    RefusingPort refused;
    AppHandle app = make_api_app("api.example.test", "edge.example.test");
    ASSERT_TRUE(set_manual_domain(app, "mirror.test").ok());
    remember_domain(app, "mirror.test");
    struct Case {
        std::optional<std::string> args;
        CommandReply expected;
    };
    const std::string bad = "invalid args `domain` for command `check_domain`: ";
    const std::vector<Case> cases = {
        {R"({"domain": " )" + answering.host() + R"(\u00a0"})", {true, "true", 1}},
        {R"({"domain": ")" + refused.host() + R"("})", {true, "false", 1}},
        {R"({"domain": ""})", {true, "false", 1}},
        {R"({"domain": null})", {false, bad + "invalid type: null, expected a string", 1}},
        {R"({"host": "x"})", {false, bad + "command check_domain missing required key domain", 1}},
        {std::nullopt,
         {false,
          bad + "command check_domain expected a value for key domain but the IPC call used a bytes payload",
          1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.value_or("bytes payload"));
        EXPECT_EQ(invoke(check_domain, app, "check_domain", c.args), c.expected);
    }
    // Checking hosts leaves the manually set domain unchanged.
    EXPECT_EQ(get_manual_domain(app), "mirror.test");
    auto state = app.state<DomainState>().lock();
    ASSERT_TRUE(state);
    EXPECT_EQ((*state)->resolved_domain, "mirror.test") << "a check neither remembers nor forgets a host";
}

} // namespace
} // namespace tolvex::api
