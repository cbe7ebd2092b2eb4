/*
 * Checks the strict semantic version reader and the precedence order between versions.
 * parse_semver gives an empty optional for any text that is not exactly major.minor.patch with an
 * optional pre-release and build part; a parsed value gives back its input unchanged from text().
 * compare follows semantic versioning precedence, and every ordered pair is checked in both
 * directions.
 */
#include "shell/update/semver.h"

#include <array>
#include <gtest/gtest.h>

namespace tolvex::shell {
namespace {

TEST(SemVer, ParsesOnlyTheStrictForm) {
    struct Case {
        const char* text;
        bool valid;
    };
    // Leading zeros are refused in the numbers and in numeric pre-release fields, though a lone 0
    // is fine, as in 1.0.0-0.3.7. A v prefix, a space, a fourth number, or an empty pre-release or
    // build part are refused too.
    static constexpr std::array<Case, 12> kCases{{
        {"0.1.40", true},
        {"1.2.3-beta.1+build.5", true},
        {"10.20.30", true},
        {"1.0.0-0.3.7", true},
        {"0.1", false},
        {"0.1.40.1", false},
        {"01.1.1", false},
        {"1.1.1-01", false},
        {" 0.1.40", false},
        {"v0.1.40", false},
        {"1.1.1-", false},
        {"1.1.1+", false},
    }};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        auto parsed = parse_semver(c.text);
        EXPECT_EQ(parsed.has_value(), c.valid);
        if (parsed) {
            // The round trip keeps the build part as well, as in 1.2.3-beta.1+build.5.
            EXPECT_EQ(parsed->text(), c.text);
        }
    }
}

TEST(SemVer, OrdersByPrecedence) {
    // Each version is lower than the next one.
    static constexpr std::array<const char*, 11> kAscending{
        "0.1.9",       "0.1.39",        "0.1.40-alpha",   "0.1.40-alpha.1", "0.1.40-alpha.beta",
        "0.1.40-beta", "0.1.40-beta.2", "0.1.40-beta.11", "0.1.40-rc.1",    "0.1.40",
        "0.2.0",
    };
    for (std::size_t i = 0; i + 1 < kAscending.size(); ++i) {
        SCOPED_TRACE(std::string(kAscending[i]) + " < " + kAscending[i + 1]);
        auto a = parse_semver(kAscending[i]), b = parse_semver(kAscending[i + 1]);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(compare(*a, *b), std::strong_ordering::less);
        EXPECT_EQ(compare(*b, *a), std::strong_ordering::greater);
    }
    // Build metadata takes no part in precedence, so these two versions are equal.
    EXPECT_EQ(compare(*parse_semver("0.1.40+a"), *parse_semver("0.1.40+b")), std::strong_ordering::equal);
}

} // namespace
} // namespace tolvex::shell
