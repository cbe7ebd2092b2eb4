#include "base/utf8.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tolvex::text {
namespace {

constexpr const char* kFFFD = "\xEF\xBF\xBD";

TEST(Utf8, WellFormedTextIsKeptAndEveryIllFormedRunBecomesOneReplacement) {
    struct Case {
        std::string text;
        bool valid;
        std::string repaired;
    };
    const std::vector<Case> cases = {
        {"", true, ""},
        {"ascii", true, "ascii"},
        {"\xd0\x96\xe2\x82\xac\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf", true,
         "\xd0\x96\xe2\x82\xac\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf"},
        {"\x80", false, kFFFD},
        {"a\xc3", false, std::string("a") + kFFFD},
        {"\xc3(", false, std::string(kFFFD) + "("},
        {"\xe2\x82(", false, std::string(kFFFD) + "("}, // a truncated sequence is one run
        {"\xf0\x9f\x98", false, kFFFD},
        {"\xc1\xbf", false, std::string(kFFFD) + kFFFD}, // overlong
        {"\xe0\x80\x80", false, std::string(kFFFD) + kFFFD + kFFFD},
        {"\xed\xbf\xbf", false, std::string(kFFFD) + kFFFD + kFFFD},             // surrogate
        {"\xf4\x90\x80\x80", false, std::string(kFFFD) + kFFFD + kFFFD + kFFFD}, // past U+10FFFF
        {"\xf5\xff", false, std::string(kFFFD) + kFFFD},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        EXPECT_EQ(is_valid_utf8(c.text), c.valid);
        EXPECT_EQ(to_utf8_lossy(c.text), c.repaired);
        EXPECT_TRUE(is_valid_utf8(to_utf8_lossy(c.text)));
        // The same verdict for the text in pieces, whatever they cut; after a valid head, too.
        for (const std::string& text : {c.text, "Ж" + c.text})
            for (std::size_t size = 1; size <= text.size(); ++size) {
                SCOPED_TRACE("pieces of " + std::to_string(size));
                Utf8Check check;
                for (std::size_t at = 0; at < text.size(); at += size)
                    check.put(std::string_view(text).substr(at, size));
                EXPECT_EQ(check.finish(), c.valid);
            }
    }
}

TEST(Utf8, CodePointsAreEncodedAtEveryLength) {
    std::string out;
    for (char32_t cp : {U'\u0041', U'\u00e9', U'\u0416', U'\u20ac', U'\U0001F600', U'\U0010FFFF'}) {
        append_code_point(out, cp);
    }
    EXPECT_EQ(out, "A\xc3\xa9\xd0\x96\xe2\x82\xac\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf");
}

TEST(Utf8, LossyCopyReplacesEachBrokenSequenceOnce) {
    struct Case {
        std::string name;
        std::string in;
        std::string out;
    };
    const std::string r = "\xEF\xBF\xBD";
    const std::vector<Case> cases = {
        {"ascii", "plain {\"a\":1}", "plain {\"a\":1}"},
        {"valid multibyte", "привет €𝄞", "привет €𝄞"},
        {"empty", "", ""},
        {"nul kept", std::string("a\0b", 3), std::string("a\0b", 3)},
        {"lone continuation",
         "a\x80"
         "b",
         "a" + r + "b"},
        {"two continuations", "\x80\x80", r + r},
        {"cut two-byte", "a\xD0", "a" + r},
        {"cut three-byte keeps one replacement",
         "\xE2\x82"
         "x",
         r + "x"},
        {"cut four-byte", "\xF0\x9D\x84", r},
        {"overlong", "\xC0\xAF", r + r},
        {"overlong three-byte", "\xE0\x80\xAF", r + r + r},
        {"surrogate", "\xED\xA0\x80", r + r + r},
        {"above U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
        {"invalid lead",
         "\xFF"
         "a\xF5",
         r + "a" + r},
        {"broken then valid", "\xE2\x82\xE2\x82\xAC", r + "€"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(to_utf8_lossy(c.in), c.out);
    }
}

} // namespace
} // namespace tolvex::text
