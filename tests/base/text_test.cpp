#include "base/text.h"

#include <array>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tolvex::text {
namespace {

TEST(Utf8, CharBoundaries) {
    const std::string s = "a\xD0\x9F\xE2\x82\xAC"; // a, П (2 bytes), € (3 bytes)
    struct Case {
        std::size_t pos, floor, ceil;
    };
    static constexpr std::array cases = {
        Case{0, 0, 0}, Case{1, 1, 1}, Case{2, 1, 3}, Case{3, 3, 3},
        Case{4, 3, 6}, Case{5, 3, 6}, Case{6, 6, 6}, Case{99, 6, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pos);
        EXPECT_EQ(floor_char_boundary(s, c.pos), c.floor);
        EXPECT_EQ(ceil_char_boundary(s, c.pos), c.ceil);
    }
}

TEST(Lines, CarriageReturnsBelongToTheBreakOnly) {
    using Lines = std::vector<std::string_view>;
    struct Case {
        const char* text;
        Lines lines;
    };
    const std::vector<Case> cases{
        {"a\r\nb\n\nc", {"a", "b", "", "c"}},
        {"a\n", {"a"}},
        {"a\rb", {"a\rb"}},
        {"a\r", {"a\r"}},
        {"\n", {""}},
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(split_lines(c.text), c.lines);
    }
}

TEST(Lines, TheLastOnesAreCountedAsSplitLinesCountsThem) {
    using Lines = std::vector<std::string_view>;
    struct Case {
        const char* text;
        std::size_t count;
        Lines lines;
    };
    const std::vector<Case> cases{
        {"1\n2\n3\n4\n", 2, {"3", "4"}},
        {"1\n2\n3", 3, {"1", "2", "3"}},
        {"1\n2", 5, {"1", "2"}},
        {"1\r\n\r\n3\r\n", 2, {"", "3"}},
        {"1\n2\n", 0, {}},
        {"", 3, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " " + std::to_string(c.count));
        EXPECT_EQ(last_lines(c.text, c.count), c.lines);
    }
}

TEST(Text, ShortenedKeepsAHeadCutAtACharacter) {
    const std::string s = "a\xD0\x9F\xE2\x82\xAC"; // a, П (2 bytes), € (3 bytes)
    struct Case {
        std::size_t max;
        const char* expected;
    };
    static constexpr std::array cases = {
        Case{6, "a\xD0\x9F\xE2\x82\xAC"},
        Case{5, "a\xD0\x9F…"},
        Case{3, "a\xD0\x9F…"},
        Case{2, "a…"},
        Case{0, "…"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.max);
        EXPECT_EQ(shortened(s, c.max), c.expected);
    }
    EXPECT_EQ(shortened(std::string(kShownInputBytes, 'x')), std::string(kShownInputBytes, 'x'));
    EXPECT_EQ(shortened(std::string(kShownInputBytes + 1, 'x')), std::string(kShownInputBytes, 'x') + "…");
}

TEST(Text, FullLowerCaseMapping) {
    struct Case {
        std::string in, out;
    };
    const std::array cases = {
        Case{"Tool.EXE", "tool.exe"},
        Case{"\xD0\x9F\xD0\xA0\xD0\x9E", "\xD0\xBF\xD1\x80\xD0\xBE"}, // ПРО -> про
        Case{"\xC4\xB0", "i\xCC\x87"},                                // İ maps to two code points
        Case{"\xCE\xA3\xCE\x91\xCE\xA3", "\xCF\x83\xCE\xB1\xCF\x82"}, // ΣΑΣ -> σας (final sigma)
        Case{"a\xFF", "a\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(unicode_lowercase(c.in), c.out);
    }
}

TEST(Text, PercentDecodingKeepsWhatItCannotDecode) {
    struct Case {
        const char* in;
        const char* out;
    };
    static constexpr std::array<Case, 9> kCases{{
        {"/vex%2Dicon", "/vex-icon"},
        {"/a+b", "/a+b"},
        {"/%D0%BF", "/\xD0\xBF"},
        {"/%zz", "/%zz"},
        {"/%2", "/%2"},
        {"/%FF", "/\xEF\xBF\xBD"},
        {"/%C3%28", "/\xEF\xBF\xBD("},
        {"/%E2%82x", "/\xEF\xBF\xBDx"}, // a cut sequence is one replacement
        {"/a%20b", "/a b"},
    }};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(percent_decode(c.in), c.out);
    }
}

TEST(Text, FormDecodingAlsoTurnsPlusIntoABlank) {
    struct Case {
        const char* in;
        const char* out;
    };
    static constexpr std::array<Case, 5> kCases{{
        {"a+b", "a b"},
        {"a%2Bb", "a+b"},
        {"%D0%9C%D0%BE%D1%81%D0%BA%D0%B2%D0%B0+1", "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0 1"},
        {"%zz+", "%zz "},
        {"%C3", "\xEF\xBF\xBD"},
    }};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(form_decode(c.in), c.out);
    }
}

TEST(Text, AsciiCaseFoldsOnlyAsciiLetters) {
    struct Case {
        std::string_view a, b;
        bool equal;
    };
    static constexpr std::array kCases{
        Case{"Location", "location", true},
        Case{"SWD\\WINTUN\\", "swd\\wintun\\", true},
        Case{"\xC3\x89t\xC3\xA9", "\xC3\xA9t\xC3\xA9", false}, // É is no ASCII letter
        Case{"[", "{", false},                                 // 0x5B and 0x7B differ by the case bit only
        Case{"abc", "ab", false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.a);
        EXPECT_EQ(equals_ignore_ascii_case(c.a, c.b), c.equal);
        EXPECT_EQ(ascii_lowercase(c.a) == ascii_lowercase(c.b), c.equal);
    }
    EXPECT_TRUE(starts_with_ignore_ascii_case("HTTPS://x", "https://"));
    EXPECT_FALSE(starts_with_ignore_ascii_case("http", "https://"));
}

TEST(Text, ReplaceAllGoesLeftToRightWithoutRescanning) {
    EXPECT_EQ(replace_all("a.b.c", ".", " | "), "a | b | c");
    EXPECT_EQ(replace_all("aaa", "aa", "a"), "aa");
    EXPECT_EQ(replace_all("host", "host", "[host][host]"), "[host][host]");
    EXPECT_EQ(replace_all("kept", "", "x"), "kept");
}

// Whatever the pieces cut, the output is what the replacements make of the whole text in turn,
// a later one seeing what the earlier ones wrote.
TEST(Text, StreamingReplacementEqualsReplacingTheWhole) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<Replacement> replacements;
    };
    const std::vector<Case> cases{
        {"the support archive's hosts",
         "to api.example via backup.example:8443 and vpn.example; api.exam",
         {{"api.example", "[api:primary]"},
          {"backup.example:8443", "[api:fallback]"},
          {"vpn.example", "[server]"}}},
        {"overlapping occurrences", "aaaaaaa", {{"aa", "b"}}},
        {"a replacement a later one finds", "manual host", {{"manual", "api"}, {"api host", "[api:manual]"}}},
        {"a later one finds inside an earlier one's output", "x", {{"x", "[api:manual]"}, {"manual", "M"}}},
        {"an empty one is passed over", "keep it", {{"", "never"}, {"it", "this"}}},
        {"none at all", "plain", {}},
        {"nothing found, a near miss at the end", "abcab", {{"abd", "X"}}},
        {"an empty text", "", {{"a", "b"}}},
    };
    for (const auto& c : cases) {
        std::string whole = c.text;
        for (const auto& r : c.replacements)
            whole = replace_all(whole, r.from, r.to);
        for (std::size_t size = 1; size <= c.text.size() + 1; ++size) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(size));
            StreamingReplacer replacer(c.replacements);
            std::string out;
            for (std::size_t at = 0; at < c.text.size(); at += size)
                out += replacer.put(std::string_view(c.text).substr(at, size));
            out += replacer.finish();
            EXPECT_EQ(out, whole);
        }
    }
}

} // namespace
} // namespace tolvex::text
