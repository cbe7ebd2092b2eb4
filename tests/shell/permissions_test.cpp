/*
 * Tests the permission set compiled into the program and the checks built on it. compiled_in
 * resolves the generated permissions source once per process and throws if it is refused, so every
 * test that uses it sees the same PermissionSet. Other tests resolve small inline sources to show
 * deny entries, webview-only patterns, malformed sources and whole-label glob matching. The last
 * three tests pin open_target_allowed, the filter for addresses the page may open, with fixed
 * cases, very long targets and an exhaustive comparison against a std::regex of the same pattern.
 */
#include "shell/generated.h"
#include "shell/permissions.h"

#include <array>
#include <gtest/gtest.h>
#include <regex>

namespace tolvex::shell {
namespace {

const PermissionSet& compiled_in() {
    // A function-local static is built on the first call; if the lambda throws, the static stays
    // unbuilt and the next call tries again.
    static const PermissionSet set = [] {
        auto resolved = resolve_permissions(nlohmann::json::parse(generated::permissions_source()));
        if (!resolved.ok())
            throw std::runtime_error(resolved.error());
        return std::move(resolved).value();
    }();
    return set;
}

// Window and webview both "main" on a local page, the only origin the compiled set grants.
const CallOrigin kMainLocal{"main", "main", PageContext::Local};

TEST(Permissions, TheCompiledSetHoldsTheHundredAndTwentyKeys) {
    const auto& set = compiled_in();
    EXPECT_EQ(set.allowed.size(), 120u);
    EXPECT_TRUE(set.denied.empty());
    std::map<std::string, std::size_t> per_facility;
    for (const auto& [key, entries] : set.allowed) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(is_facility_key(key));
        // "plugin:" is 7 characters, so for "plugin:window|hide" the text from 7 up to the '|' is
        // "window".
        per_facility[key.substr(7, key.find('|') - 7)]++;
        // Every compiled entry names exactly the window "main", no webview and a local page.
        for (const auto& entry : entries) {
            ASSERT_EQ(entry.windows.size(), 1u);
            EXPECT_EQ(entry.windows[0].text(), "main");
            EXPECT_TRUE(entry.webviews.empty());
            EXPECT_EQ(entry.context, PageContext::Local);
        }
        std::size_t expected = 1;
        // Most keys come from one entry; tray keys come from two, and these four from three.
        if (key.starts_with("plugin:tray|"))
            expected = (key == "plugin:tray|get_by_id" || key == "plugin:tray|set_icon" ||
                        key == "plugin:tray|set_icon_as_template" || key == "plugin:tray|set_tooltip")
                           ? 3
                           : 2;
        EXPECT_EQ(entries.size(), expected);
    }
    // The counts add up to the 120 keys: 7+4+5+22+8+1+11+4+33+16+2+3+4 = 120.
    const std::map<std::string, std::size_t> kPerFacility{
        {"app", 7},       {"event", 4}, {"image", 5},   {"menu", 22},   {"path", 8},
        {"resources", 1}, {"tray", 11}, {"webview", 4}, {"window", 33}, {"notification", 16},
        {"process", 2},   {"shell", 3}, {"updater", 4},
    };
    EXPECT_EQ(per_facility, kPerFacility);
}

TEST(Permissions, ChecksWindowPageAndKey) {
    struct Case {
        const char* key;
        CallOrigin origin;
        bool allowed;
    };
    // The same key is refused from another window or from a remote page; keys outside the set are
    // refused even from main, and matching is case-sensitive, as "Minimize" shows.
    const std::array<Case, 12> kCases{{
        {"plugin:window|minimize", kMainLocal, true},
        {"plugin:window|minimize", {"other", "other", PageContext::Local}, false},
        {"plugin:window|minimize", {"main", "main", PageContext::Remote}, false},
        {"plugin:window|maximize", kMainLocal, false},
        {"plugin:window|set_size", kMainLocal, false},
        {"plugin:window|internal_toggle_maximize", kMainLocal, true},
        {"plugin:window|create", kMainLocal, false},
        {"plugin:shell|kill", kMainLocal, false},
        {"plugin:shell|stdin_write", kMainLocal, false},
        {"plugin:log|log", kMainLocal, false},
        {"plugin:updater|download_and_install", kMainLocal, true},
        {"plugin:window|Minimize", kMainLocal, false},
    }};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.key + std::string(" from ") + c.origin.window);
        auto result = check_permission(compiled_in(), c.key, c.origin);
        EXPECT_EQ(result.ok(), c.allowed);
        if (!c.allowed) {
            // Every refusal carries the same text form, the one the window test sees for
            // plugin:window|maximize.
            EXPECT_EQ(result.error(), std::string("Command ") + c.key + " not allowed by ACL");
        }
    }
}

TEST(Permissions, ADenyEntryOverridesAnAllowEntry) {
    // "m*" allows hide and show for any window whose label starts with m; the deny entry names
    // only "main" and "show", so "mini" keeps both and "main" loses show although the allow still
    // matches it.
    auto set = resolve_permissions(nlohmann::json::parse(R"({"grants": [
        {"windows": ["m*"], "webviews": [], "context": "local", "commands": {"window": ["hide", "show"]}},
        {"windows": ["main"], "webviews": [], "context": "local", "deny": true, "commands": {"window": ["show"]}}
    ]})"));
    ASSERT_TRUE(set.ok()) << set.error();
    EXPECT_TRUE(check_permission(*set, "plugin:window|hide", {"mini", "", PageContext::Local}).ok());
    EXPECT_TRUE(check_permission(*set, "plugin:window|show", {"mini", "", PageContext::Local}).ok());
    EXPECT_FALSE(check_permission(*set, "plugin:window|show", {"main", "", PageContext::Local}).ok());
}

TEST(Permissions, AWebviewPatternAloneCanApply) {
    // No window pattern is given, so the webview label alone decides; "?" takes exactly one
    // character, so "panel-1" matches and "panel-10" does not.
    auto set = resolve_permissions(nlohmann::json::parse(R"({"grants": [
        {"windows": [], "webviews": ["panel-?"], "context": "local", "commands": {"event": ["emit"]}}
    ]})"));
    ASSERT_TRUE(set.ok());
    EXPECT_TRUE(check_permission(*set, "plugin:event|emit", {"x", "panel-1", PageContext::Local}).ok());
    EXPECT_FALSE(check_permission(*set, "plugin:event|emit", {"x", "panel-10", PageContext::Local}).ok());
}

TEST(Permissions, MalformedSourcesAreRefused) {
    // Each source departs from a valid one in a single place: no grants, a capitalised facility, a
    // dashed command, an empty window pattern and an unknown context.
    static constexpr std::array<const char*, 5> kSources{
        R"({})",
        R"({"grants": [{"windows": ["main"], "webviews": [], "context": "local", "commands": {"Window": ["hide"]}}]})",
        R"({"grants": [{"windows": ["main"], "webviews": [], "context": "local", "commands": {"window": ["set-size"]}}]})",
        R"({"grants": [{"windows": [""], "webviews": [], "context": "local", "commands": {}}]})",
        R"({"grants": [{"windows": ["main"], "webviews": [], "context": "elsewhere", "commands": {}}]})",
    };
    for (const char* source : kSources) {
        SCOPED_TRACE(source);
        EXPECT_FALSE(resolve_permissions(nlohmann::json::parse(source)).ok());
    }
}

TEST(Permissions, GlobPatternsMatchWholeLabels) {
    struct Case {
        const char* pattern;
        const char* label;
        bool matches;
    };
    // A pattern must cover the whole label, case-sensitively; "*" matches even the empty label,
    // "?" exactly one character, and "a*b*c" must match through the later "b" in "aXbYbZc".
    static constexpr std::array<Case, 9> kCases{{
        {"main", "main", true},
        {"main", "main2", false},
        {"main", "Main", false},
        {"m*", "main", true},
        {"*n", "main", true},
        {"*", "", true},
        {"m?in", "main", true},
        {"m?in", "min", false},
        {"a*b*c", "aXbYbZc", true},
    }};
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.label);
        EXPECT_EQ(GlobPattern::compile(c.pattern)->matches(c.label), c.matches);
    }
}

TEST(Permissions, OpenAcceptsMailPhoneAndWebAddressesOnly) {
    struct Case {
        const char* target;
        bool allowed;
    };
    static constexpr std::array<Case, 26> kCases{{
        {"https://t.me/tolvex_support_bot", true},
        {"http://tolvex.net/pricing", true},
        {"mailto:help@tolvex.net", true},
        {"tel:+74950000000", false}, // "+" is not a word character
        {"tel:84950000000", true},
        {"file:///etc/passwd", false},
        {"tolvex.net", false},
        {"https://", false},
        {"https://x", false}, // the pattern wants at least one character after the first word character
        {"javascript:alert(1)", false},
        {" https://tolvex.net", false},
        {"HTTPS://tolvex.net", false},
        // A word character is a Unicode letter, mark, digit or connector, whatever its script.
        {"https://пример.рф", true},
        {"mailto:иван@пример.рф", true},
        {"http://例え.jp", true},
        {"tel:٨٤٩٥", true},               // Arabic-Indic digits
        {"https://\u203F\u203Fx", true},  // a connector other than "_"
        {"https://\u0301x", true},        // a combining mark
        {"https://\u2167.example", true}, // a Roman numeral: Alphabetic, not a digit
        {"https://\u200Dx", true},        // the zero-width joiner
        {"https://п", false},             // one word character and nothing after it
        {"https://п\n", false},
        {"https://—x", false},      // a dash is punctuation, not a connector
        {"https://\u00A0x", false}, // no-break space
        {"https://😀x", false},
        {"https://\xD0x", false}, // a UTF-8 sequence cut short
    }};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.target);
        EXPECT_EQ(open_target_allowed(c.target), c.allowed);
    }
}

// Targets far longer than any address: the filter answers at once for any length.
TEST(Permissions, OpenFilterAnswersForTargetsOfAnyLength) {
    struct Case {
        std::string target;
        bool allowed;
    };
    const std::size_t kLong = 200'000;
    const std::array<Case, 8> kCases{{
        {"https://" + std::string(kLong, 'a'), true},
        {"mailto:" + std::string(kLong, '_'), true},
        {"tel:" + std::string(kLong, '7'), true},
        {"http://a" + std::string(kLong, '\n'), false},
        {"https://a" + std::string(kLong, '/'), true},
        {"https://" + std::string(kLong, '/'), false},
        {std::string(kLong, 'h'), false},
        {"file://" + std::string(kLong, 'a'), false},
    }};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.target.substr(0, 12));
        EXPECT_EQ(open_target_allowed(c.target), c.allowed);
    }
}

// The filter accepts exactly what its regular expression finds, checked on every short target
// built from the schemes' pieces and characters of each class around them. std::regex reads \w
// as ASCII only, so the characters are ASCII, and a lone non-ASCII byte, which is no character
// at all; the table above has the word characters of other scripts.
TEST(Permissions, OpenFilterAcceptsExactlyWhatItsPatternFinds) {
    // Anchored at the start; in std::regex's default grammar "." matches no line terminator, so
    // "\n" and "\r" after the word character do not count.
    const std::regex pattern(R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)");
    const std::array<std::string_view, 12> kStarts{"",         "mailto:", "tel:",   "http://",
                                                   "https://", "http:/",  "https:", "mailto",
                                                   "HTTP://",  "ftp://",  " tel:",  "https://\n"};
    // Word characters of each kind, others, the line ends, a control and a non-ASCII byte.
    const std::string kAlphabet("aZ0_-/: \n\r\0\xc3", 12);
    std::size_t checked = 0;
    std::string target;
    for (const auto start : kStarts) {
        for (std::size_t length = 0; length <= 3; ++length) {
            // digits counts in base 12 with digits[0] the fastest; length 0 checks the bare start
            // once.
            std::vector<std::size_t> digits(length, 0);
            while (true) {
                target.assign(start);
                for (const auto d : digits)
                    target.push_back(kAlphabet[d]);
                ASSERT_EQ(open_target_allowed(target), std::regex_search(target, pattern))
                    << ::testing::PrintToString(target);
                ++checked;
                std::size_t i = 0;
                // Carries like an odometer: at length 2, {11, 0} becomes {0, 1}; when every digit
                // wraps, i reaches length and the loop for that length ends.
                while (i < length && ++digits[i] == kAlphabet.size())
                    digits[i++] = 0;
                if (i == length)
                    break;
            }
        }
    }
    // Each start is tried with 1 + 12 + 144 + 1728 = 1885 suffixes, 22,620 targets over the 12
    // starts.
    EXPECT_EQ(checked, kStarts.size() * (1 + 12 + 12 * 12 + 12 * 12 * 12));
}

} // namespace
} // namespace tolvex::shell
