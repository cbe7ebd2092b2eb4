/*
 * Checks the UTF-8 helpers against fixed tables. is_valid_utf8 must accept exactly the well-formed
 * inputs. to_utf8_lossy must keep those inputs unchanged and turn each ill-formed run into kFFFD.
 * append_code_point must produce an encoding at each length from one to four bytes.
 */
#include "json/utf8.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tolvex::json {
namespace {

// The bytes that the lossy repair writes in place of each ill-formed run.
constexpr const char* kFFFD = "\xEF\xBF\xBD";

TEST(Utf8, WellFormedTextIsKeptAndEveryIllFormedRunBecomesOneReplacement) {
    struct Case {
        std::string text;
        bool valid;
        std::string repaired;
    };
    // A valid prefix that is cut short is one run. The overlong, surrogate and out-of-range rows
    // instead get one replacement per byte.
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
        // The repair must yield text that the validator accepts, so the two functions agree on
        // what is ill-formed.
        EXPECT_TRUE(is_valid_utf8(to_utf8_lossy(c.text)));
    }
}

TEST(Utf8, CodePointsAreEncodedAtEveryLength) {
    std::string out;
    // One code point for each encoded length, up to the highest, U+10FFFF.
    for (char32_t cp : {U'\u0041', U'\u00e9', U'\u0416', U'\u20ac', U'\U0001F600', U'\U0010FFFF'}) {
        append_code_point(out, cp);
    }
    EXPECT_EQ(out, "A\xc3\xa9\xd0\x96\xe2\x82\xac\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf");
}

} // namespace
} // namespace tolvex::json
