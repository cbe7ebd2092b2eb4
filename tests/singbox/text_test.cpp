/*
 * Checks the text helpers of singbox/text.h against fixed inputs: prefixes cut to a byte limit
 * only at character boundaries, UTF-8 validity with lossy repair, line splitting that drops CR
 * before LF, and debug quoting.
 */
#include "singbox/text.h"

#include <array>
#include <gtest/gtest.h>
#include <string>

namespace tolvex::singbox {
namespace {

TEST(Utf8Prefix, NeverCutsInsideACharacter) {
    struct Case {
        const char* name;
        std::string text;
        std::size_t max;
        std::size_t expected_size;
    };
    // 599 single-byte letters put the two-byte letter at bytes 599 and 600, so a 600-byte limit
    // would cut it in half and the prefix falls back to 599; with 598 letters in front it ends
    // exactly at byte 600 and stays.
    const std::string cyrillic_at_599 = std::string(599, 'a') + "\xd0\xbf" + "tail";
    const std::vector<Case> cases{
        {"short text stays whole", "abc", 600, 3},
        {"byte 600 inside a two-byte letter", cyrillic_at_599, 600, 599},
        {"letter ending at byte 600 stays", std::string(598, 'a') + "\xd0\xbf" + "tail", 600, 600},
        {"inside a four-byte character", "ab\xf0\x9f\x98\x80", 4, 2},
        {"nothing fits", "\xd0\xbf", 1, 0},
    };
    // Each case runs under its name, so a failure says which limit broke.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(utf8_prefix(c.text, c.max).size(), c.expected_size);
    }
}

// The lossy form replaces bad input with the same three-byte sequence each time; the expected
// strings count how many replacements each input gets.
TEST(Utf8, ValidityAndLossyReplacement) {
    struct Case {
        const char* bytes;
        bool valid;
        const char* lossy;
    };
    static constexpr std::array cases{
        Case{"plain", true, "plain"},
        Case{"\xd0\xbf\xd1\x80", true, "\xd0\xbf\xd1\x80"},
        Case{"a\xff"
             "b",
             false,
             "a\xef\xbf\xbd"
             "b"},
        // An incomplete sequence is replaced once, by its maximal valid prefix.
        Case{"\xe2\x82"
             "x",
             false,
             "\xef\xbf\xbd"
             "x"},
        Case{"\xc0\xaf", false, "\xef\xbf\xbd\xef\xbf\xbd"},
        Case{"\xed\xa0\x80", false, "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
        Case{"\xf4\x90\x80\x80", false, "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(is_valid_utf8(c.bytes), c.valid);
        EXPECT_EQ(lossy_utf8(c.bytes), c.lossy);
    }
}

// A final line feed makes no empty last line, empty input gives no lines, and a lone carriage
// return stays inside its line.
TEST(SplitLines, DropsTheCarriageReturnBeforeALineFeed) {
    EXPECT_EQ(split_lines("a\r\nb\n\nc"), (std::vector<std::string_view>{"a", "b", "", "c"}));
    EXPECT_EQ(split_lines("a\n"), (std::vector<std::string_view>{"a"}));
    EXPECT_EQ(split_lines("a\rb"), (std::vector<std::string_view>{"a\rb"}));
    EXPECT_TRUE(split_lines("").empty());
}

TEST(DebugQuoted, DoublesBackslashesAndEscapesQuotes) {
    // Output is wrapped in quotes, each backslash doubled and each quote escaped.
    EXPECT_EQ(debug_quoted("C:\\Users\\a \"b\""), "\"C:\\\\Users\\\\a \\\"b\\\"\"");
}

} // namespace
} // namespace tolvex::singbox
