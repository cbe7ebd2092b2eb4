#include "json/quoted.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tolvex::json {
namespace {

TEST(Quoted, EscapesWhatWouldNotShowAndKeepsTheRest) {
    struct Case {
        std::string text;
        std::string quoted;
    };
    const std::vector<Case> cases = {
        {"", R"("")"},
        {"plain", R"("plain")"},
        {R"(say "hi" \ bye)", R"("say \"hi\" \\ bye")"},
        {"a\nb\rc\td", R"("a\nb\rc\td")"},
        {std::string("a\0b", 3), R"("a\0b")"},
        {"\x01\x1f\x7f", R"("\u{1}\u{1f}\u{7f}")"},
        {"\xc2\x80\xc2\x85\xc2\x9f", R"("\u{80}\u{85}\u{9f}")"},              // C1 controls
        {"\xc2\xa0\xd0\x96\xe2\x82\xac", "\"\xc2\xa0\xd0\x96\xe2\x82\xac\""}, // printable non-ASCII
        {"\xc2"
         "A",
         "\"\xc2"
         "A\""}, // a lead byte before ASCII is no C1 control: both bytes stay
        {"\xc2", "\"\xc2\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.quoted);
        EXPECT_EQ(json::quoted(c.text), c.quoted);
    }
}

} // namespace
} // namespace tolvex::json
