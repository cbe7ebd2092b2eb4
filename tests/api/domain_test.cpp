/*
 * Checks the api layer's domain handling against an app built from a fixed deployment with a
 * primary, a fallback and one server domain. Each test builds a fresh app and writes the manual
 * and remembered host straight into the shared DomainState through its lock. It then calls the
 * functions under test and reads the state back. The cases pin down the order of base and
 * candidate hosts and how a manual host is trimmed, accepted or refused. They also cover how hosts
 * are labelled and redacted in text, how every call behaves once the state's lock is poisoned, and
 * what the health probe counts as reachable.
 */
#include "api/domain.h"
#include "fixtures/fake_service.h"
#include "fixtures/user_agent.h"

#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tolvex::api {
namespace {

// Several cases below spell these hosts out literally, such as the redaction texts and the
// upper-case label case, so those cases must change together with these constants.
constexpr const char* kPrimary = "api.example.test";
constexpr const char* kFallback = "edge.example.test";
constexpr const char* kServer = "srv.example.test";

using Hosts = std::vector<std::string>;
using namespace std::string_literals;

// Builds a fresh app for one case; the DomainState has to be managed here because the helpers
// below reach it through app.state<DomainState>().
AppHandle make_app() {
    Deployment deployment;
    deployment.primary_api_domain = kPrimary;
    deployment.fallback_api_domain = kFallback;
    // Redaction replaces this host with "[server]", as the redaction cases show with
    // "eu.srv.example.test" becoming "eu.[server]".
    deployment.server_domains = {kServer};
    AppHandle app(std::move(deployment), platform::Paths{});
    app.manage(DomainState{});
    return app;
}

// Writes both fields directly and skips set_manual_domain and its checks, so cases can start from
// states such as an empty string or a manual host equal to the remembered one.
void store(const AppHandle& app, std::optional<std::string> manual, std::optional<std::string> resolved) {
    auto lock = app.state<DomainState>().lock();
    // A fatal assertion in a helper returns only from the helper, not from the calling test, which
    // then goes on with the state unchanged.
    ASSERT_TRUE(lock);
    (*lock)->manual_domain = std::move(manual);
    (*lock)->resolved_domain = std::move(resolved);
}

// Reads the remembered host for assertions; a poisoned lock reads as nullopt, the same answer an
// unset field gives.
std::optional<std::string> resolved(const AppHandle& app) {
    auto lock = app.state<DomainState>().lock();
    return lock ? (*lock)->resolved_domain : std::nullopt;
}

// The exception unwinds out of the scope while the lock is held, and the catch swallows it, so the
// only lasting effect is on the lock.
void poison(const AppHandle& app) {
    try {
        auto lock = app.state<DomainState>().lock();
        throw std::runtime_error("fault while holding the domain lock");
    } catch (const std::runtime_error&) {
    }
    // Confirms the unwinding left the state poisoned, so later expectations really exercise the
    // poisoned path.
    ASSERT_TRUE(app.state<DomainState>().poisoned());
}

// Base hosts are the non-empty manual host followed by primary and fallback, with repeats kept.
// Candidates put the non-empty remembered host first, then the base list, with exact duplicates
// dropped. Matching is by exact string, so "Mirror.Test" and "mirror.test" both stay, while a
// manual host equal to primary appears twice in base but once in candidates.
TEST(DomainOrder, BaseAndCandidateHostsFollowTheState) {
    struct Case {
        const char* name;
        std::optional<std::string> manual;
        std::optional<std::string> resolved;
        Hosts base;
        Hosts candidates;
    };
    const std::vector<Case> cases = {
        {"nothing set", {}, {}, {kPrimary, kFallback}, {kPrimary, kFallback}},
        {"manual host",
         "mirror.test",
         {},
         {"mirror.test", kPrimary, kFallback},
         {"mirror.test", kPrimary, kFallback}},
        {"manual equals primary", kPrimary, {}, {kPrimary, kPrimary, kFallback}, {kPrimary, kFallback}},
        {"resolved fallback", {}, kFallback, {kPrimary, kFallback}, {kFallback, kPrimary}},
        {"resolved and manual",
         "mirror.test",
         "old.test",
         {"mirror.test", kPrimary, kFallback},
         {"old.test", "mirror.test", kPrimary, kFallback}},
        {"resolved equals manual",
         "mirror.test",
         "mirror.test",
         {"mirror.test", kPrimary, kFallback},
         {"mirror.test", kPrimary, kFallback}},
        {"case differs",
         "Mirror.Test",
         "mirror.test",
         {"Mirror.Test", kPrimary, kFallback},
         {"mirror.test", "Mirror.Test", kPrimary, kFallback}},
        {"empty fields count as absent", "", "", {kPrimary, kFallback}, {kPrimary, kFallback}},
    };
    // Each case gets its own app so no state carries over between cases, and SCOPED_TRACE names
    // the case in any failure.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppHandle app = make_app();
        store(app, c.manual, c.resolved);
        EXPECT_EQ(base_domains(app), c.base);
        EXPECT_EQ(candidate_domains(app), c.candidates);
    }
}

// A remembered host leads the candidates until forget_domain drops it; setting or clearing the
// manual host drops it as well.
TEST(DomainOrder, RememberedHostLeadsUntilAFailure) {
    AppHandle app = make_app();
    remember_domain(app, kFallback);
    EXPECT_EQ(candidate_domains(app), (Hosts{kFallback, kPrimary}));
    forget_domain(app);
    EXPECT_EQ(candidate_domains(app), (Hosts{kPrimary, kFallback}));

    remember_domain(app, "old.test");
    // Setting a manual host forgets the remembered host even when both are the same string.
    ASSERT_TRUE(set_manual_domain(app, "old.test").ok());
    EXPECT_EQ(resolved(app), std::nullopt) << "every change of the manual host forgets the remembered one";
    remember_domain(app, kPrimary);
    // With a new remembered host in place, clearing the manual host forgets it too and leaves no
    // manual host.
    clear_manual_domain(app);
    EXPECT_EQ(resolved(app), std::nullopt);
    EXPECT_EQ(get_manual_domain(app), std::nullopt);
}

// White space is trimmed from both ends, including Unicode spaces and line and paragraph
// separators, while inner text and letter case are kept as typed. A text that is only white space,
// or empty, still succeeds and leaves no manual host.
TEST(DomainManual, SetTrimsUnicodeWhiteSpaceOnly) {
    struct Case {
        std::string input;
        std::optional<std::string> stored;
    };
    const std::vector<Case> cases = {
        {"  Mirror.Example.COM \t", "Mirror.Example.COM"},
        {"\u00a0\u3000mirror.test\u2028\u205f", "mirror.test"},
        {"\n\r\v\f\u0085mirror.test\u1680\u2000\u200a\u202f\u2029", "mirror.test"},
        {" Пример.РФ ", "Пример.РФ"}, // as typed
        {"   ", std::nullopt},
        {"\u3000", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        AppHandle app = make_app();
        // Remembering a host first lets every case show that a successful set clears it, whether
        // or not a host ends up stored.
        remember_domain(app, kFallback);
        EXPECT_TRUE(set_manual_domain(app, c.input).ok());
        EXPECT_EQ(get_manual_domain(app), c.stored);
        EXPECT_EQ(resolved(app), std::nullopt);
    }
}

// Whatever a request can address and the tunnel's API rule can name: a host name, an IPv4 or a
// bracketed IPv6 address, each with or without a port.
TEST(DomainManual, SetTakesHostNamesAndAddressesWithOrWithoutAPort) {
    // The longest accepted name has labels of 63, 63, 63 and 61 characters plus three dots, 253 in
    // all; one more character in the last label is refused in the next test. Each accepted host,
    // in Unicode or xn-- form, is stored exactly as given.
    const std::vector<std::string> hosts = {
        "mirror.example",
        "mirror.example:8443",
        "пример.рф",
        "пример.рф:8443",
        "xn--e1afmkfd.xn--p1ai",
        "localhost",
        "127.0.0.1",
        "127.0.0.1:47301",
        "[::1]",
        "[2001:db8::1]:8443",
        std::string(63, 'a') + ".example",
        std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') + "." +
            std::string(61, 'd'),
    };
    for (const auto& host : hosts) {
        SCOPED_TRACE(host);
        AppHandle app = make_app();
        EXPECT_TRUE(set_manual_domain(app, host).ok());
        EXPECT_EQ(get_manual_domain(app), host);
    }
}

// The page sends a normalised host, but the backend is where it is checked: a refused text leaves
// the manual and the remembered host as they were.
TEST(DomainManual, SetRefusesWhatIsNoHostAndChangesNothing) {
    // The "s" suffix makes these literals std::string values that keep the embedded NUL; built
    // from a plain char pointer they would stop at the NUL and read as a valid name. Refusals
    // include a 64-character label, a 254-character name, empty or trailing labels, hyphens at a
    // label's ends, ports of 0, 65536 or none, an unbracketed IPv6 address, and any path, percent
    // sign, user part or space.
    const std::vector<std::string> texts = {
        "mirror\0.example"s,
        "пример\0evil.рф"s, // not the name before the NUL
        "%2f",
        "mirror%2fexample",
        "mirror test",
        "mirror.example/api",
        "https://Mirror.test/x ",
        ".",
        "mirror..example",
        "mirror.example.",
        std::string(64, 'a') + ".example",
        std::string(10'000, 'a') + ".example",
        std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') + "." +
            std::string(62, 'd'),
        "-lead.com",
        "trail-.com",
        "xn--.com",
        "xn--zz-.com",
        "mirror_host.example",     // no address may hold it
        "\u200bmirror.test\ufeff", // invisible characters the name mapping would drop
        "\xc2mirror.test\xa0",     // broken sequences are no letters
        "mirror.example:0",
        "mirror.example:65536",
        "mirror.example:",
        "::1",
        "[::1",
        "[::1]:x",
        "user@mirror.example",
    };
    for (const auto& text : texts) {
        SCOPED_TRACE(text);
        AppHandle app = make_app();
        // Preloads a manual and a remembered host so each case can show that a refusal changes
        // neither.
        store(app, "kept.example", kFallback);
        const auto set = set_manual_domain(app, text);
        ASSERT_FALSE(set.ok());
        // Every refusal reports the same kNotAHost error, whatever is wrong with the text.
        EXPECT_EQ(set.error(), kNotAHost);
        EXPECT_EQ(get_manual_domain(app), "kept.example");
        EXPECT_EQ(resolved(app), kFallback);
    }
}

// A host equal to the manual host is labelled "manual" even when it is also primary or fallback.
// Otherwise primary and fallback get their own labels, and any other host is "manual", including
// primary in a different letter case.
TEST(DomainLabel, ManualComesFirstAndUnknownHostsCountAsManual) {
    struct Case {
        std::optional<std::string> manual;
        std::string host;
        std::string_view label;
    };
    const std::vector<Case> cases = {
        {{}, kPrimary, "primary"},
        {{}, kFallback, "fallback"},
        {kPrimary, kPrimary, "manual"},
        {kFallback, kFallback, "manual"},
        {"mirror.test", "mirror.test", "manual"},
        {"mirror.test", kPrimary, "primary"},
        {"mirror.test", "left-over.test", "manual"},
        {{}, "API.EXAMPLE.TEST", "manual"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        AppHandle app = make_app();
        store(app, c.manual, std::nullopt);
        EXPECT_EQ(domain_label(app, c.host), c.label);
    }
}

TEST(DomainRedaction, PlainSubstringReplacementInOrder) {
    struct Case {
        std::optional<std::string> manual;
        std::string text;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {{},
         "https://api.example.test/api/health and edge.example.test:443",
         "https://[api:primary]/api/health and [api:fallback]:443"},
        {{}, "eu.srv.example.test user@api.example.test.ru", "eu.[server] user@[api:primary].ru"},
        {{}, "API.EXAMPLE.TEST stays", "API.EXAMPLE.TEST stays"},
        {kPrimary, "GET https://api.example.test/x", "GET https://[api:manual]/x"},
        {"example", "api.example.test", "api.[api:manual].test"},
        {"api", "https://api.example.test/api/x", "https://[api:manual].example.test/[api:manual]/x"},
        {"mirror.test", "mirror.test mirror.testmirror.test", "[api:manual] [api:manual][api:manual]"},
        {"", "api.example.test", "[api:primary]"},
        {{}, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        AppHandle app = make_app();
        store(app, c.manual, "api.example.test"); // the remembered host plays no part
        EXPECT_EQ(redact_domains(app, c.text), c.expected);
    }
}

// Once the lock is poisoned, reads act as if neither a manual nor a remembered host were set.
// Writes are dropped without a word, while set_manual_domain still reports success, and the lock
// stays poisoned afterwards.
TEST(DomainPoisonedLock, ReadsAsEmptyAndStoresNothing) {
    AppHandle app = make_app();
    store(app, "mirror.test", "mirror.test");
    poison(app);

    EXPECT_EQ(base_domains(app), (Hosts{kPrimary, kFallback}));
    EXPECT_EQ(candidate_domains(app), (Hosts{kPrimary, kFallback}));
    EXPECT_EQ(domain_label(app, kPrimary), "primary");
    // mirror.test is no longer seen as the manual host, but as an unknown host it is labelled
    // "manual" anyway.
    EXPECT_EQ(domain_label(app, "mirror.test"), "manual");
    // Only primary is redacted, since the stored manual host cannot be read.
    EXPECT_EQ(redact_domains(app, "mirror.test api.example.test"), "mirror.test [api:primary]");
    EXPECT_EQ(get_manual_domain(app), std::nullopt);

    // The text is valid, so the call succeeds, yet nothing is stored, as the candidate list below
    // shows.
    EXPECT_TRUE(set_manual_domain(app, "other.test").ok());
    remember_domain(app, kFallback);
    forget_domain(app);
    clear_manual_domain(app);
    EXPECT_EQ(candidate_domains(app), (Hosts{kPrimary, kFallback}));
    EXPECT_TRUE(app.state<DomainState>().poisoned());
}

// Any HTTP answer, even 404 or 500, makes a host reachable; a refused connection, an untrusted
// certificate or a service that never answers does not. Texts that cannot stand as a URL's host,
// such as empty, spaced, or carrying a path, fragment or user part, are refused without a request,
// which the count of two requests below proves.
TEST(DomainProbe, AnyHttpAnswerCountsAsReachable) {
    using namespace std::chrono_literals;
    using testing::FakeService;
    FakeService answering, silent, untrusted(FakeService::Certificate::Untrusted);
    answering.on("GET", "/api/health", {.status = 404, .body = "not here"});
    // The silent service gives no answer, so the probe has to give up at its timeout and report
    // false.
    silent.set_silent(true);
    testing::RefusingPort refused;
    struct Case {
        std::string host;
        bool reachable;
    };
    const std::vector<Case> cases = {
        {answering.host(), true},
        {refused.host(), false},
        {untrusted.host(), false},
        {silent.host(), false},
        {"", false},
        {"a b", false},
        {answering.host() + "/x", false},
        {answering.host() + "#", false},
        {"user@" + answering.host(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(probe_domain(c.host, 1500ms), c.reachable);
    }
    // A server error still counts as reachable, because the service did answer.
    answering.on("GET", "/api/health", {.status = 500});
    EXPECT_TRUE(probe_domain(answering.host(), 5000ms));

    // Only the two probes of the bare answering host reached it: the first loop case and the 500
    // case.
    const auto requests = answering.requests();
    ASSERT_EQ(requests.size(), 2u) << "a host that may not go into a URL is never asked";
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/api/health");
    // The probe sends exactly three headers, in order: Host, the program's User-Agent, then
    // Accept.
    ASSERT_EQ(requests[0].headers.size(), 3u) << "the probe adds no header beyond the client's own";
    EXPECT_EQ(requests[0].headers[0].name, "Host");
    EXPECT_EQ(requests[0].headers[1].name + ": " + requests[0].headers[1].value,
              "User-Agent: " + testing::program_user_agent());
    EXPECT_EQ(requests[0].headers[2].name + ": " + requests[0].headers[2].value, "Accept: */*");
}

} // namespace
} // namespace tolvex::api
