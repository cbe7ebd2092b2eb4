#include "engine/text.h"

#include <gtest/gtest.h>
#include <string>

namespace tolvex::singbox {
namespace {

TEST(SplitLines, DropsTheCarriageReturnBeforeALineFeed) {
    EXPECT_EQ(split_lines("a\r\nb\n\nc"), (std::vector<std::string_view>{"a", "b", "", "c"}));
    EXPECT_EQ(split_lines("a\n"), (std::vector<std::string_view>{"a"}));
    EXPECT_EQ(split_lines("a\rb"), (std::vector<std::string_view>{"a\rb"}));
    EXPECT_TRUE(split_lines("").empty());
}

TEST(DebugQuoted, DoublesBackslashesAndEscapesQuotes) {
    EXPECT_EQ(debug_quoted("C:\\Users\\a \"b\""), "\"C:\\\\Users\\\\a \\\"b\\\"\"");
}

} // namespace
} // namespace tolvex::singbox
