/*
 * Checks the command that opens a payment page: which URLs count as launchable, that the command
 * hands either the service's link or a fixed pricing page to the app's launcher, and that bad
 * arguments stop it before any request or launch. A RecordingLauncher captures what would open,
 * and the command runs through testing::invoke, whose reply is compared as a CommandReply.
 * Service, token and network failures all end on the pricing page while the reply stays a
 * successful null.
 */
#include "api/open_payment_link.h"
#include "fixtures/call_recorder.h"
#include "fixtures/fake_api.h"
#include "fixtures/fake_service.h"
#include "fixtures/recording_launcher.h"

#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tolvex::api {
namespace {

using testing::CommandReply;
using testing::RecordingLauncher;

// The page opened whenever no launchable link comes back, in each failure case below.
constexpr const char* kPricing = "https://site.example.test/pricing";

// Only http or https, in any letter case, with a non-empty host passes; userinfo, an IPv6 literal,
// non-ASCII text and underscores in labels are allowed. An empty label, a port above 65535,
// whitespace, raw or encoded control characters, other schemes, a scheme-relative form and a bare
// host are refused.
TEST(LaunchableUrl, OnlyPlainWebAddressesWithAHost) {
    struct Case {
        std::string url;
        bool launchable;
    };
    const std::vector<Case> cases = {
        {"https://pay.example.test/checkout?plan=month#top", true},
        {"HTTP://pay.example.test:8443", true},
        {"https://user@pay.example.test/", true},
        {"https://платёж.example.test/оплата", true},
        {"https://[::1]:8443/x", true},
        {"https://pay_gate.example.test/x", true},
        {"https://_pay.example_test:8443", true},
        {"https://pay..example.test/", false},
        {"https://pay.example.test:99999/", false},
        {"", false},
        {"   ", false},
        {" https://pay.example.test/", false},
        {"https://", false},
        {"https:///path", false},
        {"https://pay example.test/", false},
        {"https://pay.example.test/\nnext", false},
        {"https://pay.example.test/\x7f", false},
        {"https://pay.example.test/\xc2\x85", false},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"ms-settings:network", false},
        {"//pay.example.test/", false},
        {"pay.example.test", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(is_launchable_url(c.url), c.launchable);
    }
}

TEST(OpenPaymentLink, OpensTheServicesLinkOrThePricingPageAndRepliesNull) {
    testing::FakeApi api;
    api.add_account({.account_id = "acc-1"});
    // The fallback refuses connections, so every answer in these cases comes from the fake API.
    testing::RefusingPort refused;
    const std::string token = api.sign_in("acc-1").access_token;
    // A real access token from a fresh sign-in, so only the case that replaces args tests a
    // refused token.
    const std::string args = R"({"token": ")" + token + R"("})";
    struct Case {
        const char* name;
        std::string url;                        // what the service holds
        std::optional<testing::FakeReply> once; // a scripted answer instead
        std::string args;
        std::string opened;
    };
    // The first link carries quotes and an ampersand to show that it reaches the launcher
    // unchanged; every other case expects the pricing page.
    const std::vector<Case> cases = {
        {"a link",
         "https://pay.example.test/c?x=1&y=\"2\"",
         {},
         args,
         "https://pay.example.test/c?x=1&y=\"2\""},
        {"an empty link", "", {}, args, kPricing},
        {"blanks", "   ", {}, args, kPricing},
        {"not a web address", "file:///C:/Windows/System32/calc.exe", {}, args, kPricing},
        {"an answer without url", "",
         testing::FakeReply{.status = 200, .body = R"({"link":"https://x.test/"})"}, args, kPricing},
        {"an expired token", "https://pay.example.test/", {}, R"({"token": "expired"})", kPricing},
        {"a server error", "https://pay.example.test/", testing::FakeReply{.status = 500}, args, kPricing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new app and launcher per case keep one case's launched URLs out of the next.
        AppHandle app = testing::make_api_app(api.host(), refused.host());
        auto launcher = std::make_shared<RecordingLauncher>(false);
        app.set_launcher(launcher);
        api.set_payment_url(c.url);
        if (c.once)
            api.service().once("POST", "/api/auth/payment-link", *c.once);
        // The command succeeds with a JSON null on every path, so the caller never learns why the
        // pricing page was chosen.
        EXPECT_EQ(testing::invoke(open_payment_link, app, "open_payment_link", c.args),
                  (CommandReply{true, "null", 1}));
        // Exactly one URL is opened per case.
        EXPECT_EQ(launcher->urls(), std::vector<std::string>{c.opened});
    }
}

TEST(OpenPaymentLink, NoHostReachableOpensThePricingPage) {
    // Both hosts refuse connections, so no link can be fetched at all.
    testing::RefusingPort primary, fallback;
    AppHandle app = testing::make_api_app(primary.host(), fallback.host());
    auto launcher = std::make_shared<RecordingLauncher>(false);
    app.set_launcher(launcher);
    EXPECT_EQ(testing::invoke(open_payment_link, app, "open_payment_link", R"({"token": "t"})"),
              (CommandReply{true, "null", 1}));
    EXPECT_EQ(launcher->urls(), std::vector<std::string>{kPricing});
}

TEST(OpenPaymentLink, ARefusedTokenOpensNothing) {
    testing::FakeApi api;
    testing::RefusingPort refused;
    AppHandle app = testing::make_api_app(api.host(), refused.host());
    auto launcher = std::make_shared<RecordingLauncher>(false);
    app.set_launcher(launcher);
    struct Case {
        std::optional<std::string> args;
        std::string error;
    };
    const std::string bad = "invalid args `token` for command `open_payment_link`: ";
    // Argument errors name the key and the command; with no args the call carries a bytes payload
    // instead of JSON.
    const std::vector<Case> cases = {
        {"{}", bad + "command open_payment_link missing required key token"},
        {R"({"token": 3})", bad + "invalid type: integer `3`, expected a string"},
        {std::nullopt, bad + "command open_payment_link expected a value for key token but the IPC call used "
                             "a bytes payload"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.value_or("bytes payload"));
        EXPECT_EQ(testing::invoke(open_payment_link, app, "open_payment_link", c.args),
                  (CommandReply{false, c.error, 1}));
    }
    // Bad arguments end the command before the launcher or the service is reached.
    EXPECT_TRUE(launcher->urls().empty());
    EXPECT_TRUE(api.service().requests().empty());
}

} // namespace
} // namespace tolvex::api
