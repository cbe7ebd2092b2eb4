/*
 * Tests the text helpers on UTF-8 strings: validation with lossy repair, moving a byte offset to a
 * character boundary, trimming Unicode white space, and full lowercase mapping.
 */
#include "lib/text.h"

#include <array>
#include <gtest/gtest.h>
#include <string>

namespace tolvex::text {
namespace {

TEST(Utf8, ValidityAndLossyReplacement) {
    struct Case {
        std::string bytes;
        bool valid;
        std::string lossy;
    };
    // A cut sequence becomes one replacement, but the overlong, surrogate and out-of-range rows
    // replace each byte separately.
    const std::array cases = {
        Case{"", true, ""},
        Case{"plain", true, "plain"},
        Case{"\xD0\x9F\xD1\x80\xD0\xB8", true, "\xD0\x9F\xD1\x80\xD0\xB8"}, // Cyrillic
        Case{"\xF0\x9F\x98\x80", true, "\xF0\x9F\x98\x80"},                 // 4-byte form
        Case{"a\xFF"
             "b",
             false,
             "a\xEF\xBF\xBD"
             "b"},
        Case{"\xC0\xAF", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},                 // overlong: each byte replaced
        Case{"\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // surrogate
        Case{"\xE2\x82", false, "\xEF\xBF\xBD"},                             // truncated: one replacement
        Case{"\xE2\x82x", false, "\xEF\xBF\xBDx"},
        Case{"\xF4\x90\x80\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // > U+10FFFF
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        EXPECT_EQ(is_valid_utf8(c.bytes), c.valid);
        EXPECT_EQ(lossy_utf8(c.bytes), c.lossy);
        EXPECT_TRUE(is_valid_utf8(lossy_utf8(c.bytes)));
    }
}

TEST(Utf8, CharBoundaries) {
    // floor_char_boundary moves back and ceil_char_boundary moves forward to the nearest boundary.
    // Offset 4 lies inside the three-byte character at 3..5, giving 3 and 6. Offset 99, past the
    // end, clamps to the size, 6.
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

TEST(Text, TrimsUnicodeWhiteSpaceOnly) {
    struct Case {
        std::string in, out;
    };
    // Only characters that Unicode counts as white space are removed from both ends. An ill-formed
    // byte is left as it is, not repaired.
    const std::array cases = {
        Case{"  a b \t\r\n", "a b"},
        Case{"\xC2\xA0x\xE3\x80\x80", "x"},     // no-break space, ideographic space
        Case{"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"}, // zero width space is not white space
        Case{"\xE2\x80\xA8\xE2\x80\xA9", ""},   // line and paragraph separators
        Case{" \xFF ", "\xFF"},
        Case{"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.in));
        EXPECT_EQ(trim_unicode_space(c.in), c.out);
    }
}

TEST(Text, FullLowerCaseMapping) {
    struct Case {
        std::string in, out;
    };
    // Full mappings let the output grow and depend on position, and an ill-formed byte comes out
    // as the replacement.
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

} // namespace
} // namespace tolvex::text
