#include "net/domain_name.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace tolvex::net {
namespace {

using namespace std::string_literals;

std::string joined(const std::string& label, int times) {
    std::string name = label;
    for (int i = 1; i < times; ++i)
        name += "." + label;
    return name;
}

// The bounds hold for the ASCII form, which an internationalised name may make longer than its
// UTF-8 text; an A-label counts only when IDNA reads it as one.
TEST(DomainAsciiForm, TheRulesHoldForTheAsciiForm) {
    struct Case {
        const char* name;
        std::string input;
        std::optional<std::string> ascii;
    };
    // "münchen" is 8 bytes of UTF-8 and 14 in ASCII form ("xn--mnchen-3ya").
    const std::vector<Case> cases{
        {"239 bytes in ASCII form", joined("münchen", 16), joined("xn--mnchen-3ya", 16)},
        {"254 bytes in ASCII form, 152 of UTF-8", joined("münchen", 17), std::nullopt},
        {"label of 57 bytes of UTF-8, 63 in ASCII form", "ü" + std::string(55, 'a') + ".de",
         "xn--" + std::string(55, 'a') + "-oxf.de"},
        {"label of 58 bytes of UTF-8, 64 in ASCII form", "ü" + std::string(56, 'a') + ".de", std::nullopt},
        {"that label as an A-label", "xn--" + std::string(56, 'a') + "-70f.de", std::nullopt},
        {"A-label of a name", "xn--mnchen-3ya.de", "xn--mnchen-3ya.de"},
        {"A-label whose name IDNA refuses", "xn--abc.de", std::nullopt},
        {"A-label with its prefix twice", "xn--xn--.de", std::nullopt},
        {"A-label of a hyphen alone", "xn---.de", std::nullopt},
        {"hyphens inside an ASCII label, as real names have them", "ab--cd.example", "ab--cd.example"},
        {"one-letter labels", "a.b.c", "a.b.c"},
        {"hyphen alone", "-.example", std::nullopt},
        {"NUL at the very end", "bank.example\0"s, std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(domain_ascii_form(c.input), c.ascii);
    }
}

// A host as a request names it: the name in ASCII form, an IPv6 address in brackets, the port as given.
TEST(HostAsciiForm, NamesAndAddressesWithAnOptionalPort) {
    struct Case {
        std::string host;
        std::optional<std::string> ascii;
    };
    const std::vector<Case> cases{
        {"Mirror.Example", "mirror.example"},
        {"Mirror.Example:8443", "mirror.example:8443"},
        {"Пример.РФ:443", "xn--e1afmkfd.xn--p1ai:443"},
        {"127.0.0.1", "127.0.0.1"},
        {"127.0.0.1:47301", "127.0.0.1:47301"},
        {"[::1]", "[::1]"},
        {"[2001:db8::1]:8443", "[2001:db8::1]:8443"},
        {"::1", std::nullopt},
        {"[::1", std::nullopt},
        {"[g::1]", std::nullopt},
        {"[::1]x", std::nullopt},
        {"mirror.example:0", std::nullopt},
        {"mirror.example:65536", std::nullopt},
        {"mirror.example:", std::nullopt},
        {"mirror.example:80:81", std::nullopt},
        {":80", std::nullopt},
        {"mirror example:80", std::nullopt},
        {"xn--zz-.com:443", std::nullopt},
        {"пример\0evil.рф:443"s, std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(host_ascii_form(c.host), c.ascii);
    }
}

} // namespace
} // namespace tolvex::net
