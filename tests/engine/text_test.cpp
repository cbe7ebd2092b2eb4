/*
 * Checks that debug_quoted wraps text in quotes, doubling backslashes and escaping inner quotes.
 */
#include "engine/text.h"

#include <gtest/gtest.h>
#include <string>

namespace tolvex::engine {
namespace {

TEST(DebugQuoted, DoublesBackslashesAndEscapesQuotes) {
    EXPECT_EQ(debug_quoted("C:\\Users\\a \"b\""), "\"C:\\\\Users\\\\a \\\"b\\\"\"");
}

} // namespace
} // namespace tolvex::engine
