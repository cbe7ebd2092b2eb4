/*
 * Pins the JSON writer's output. write_string quotes the text, escapes only the quote, the
 * backslash and control characters, and repairs ill-formed UTF-8 with replacement characters. The
 * integer, boolean and null writers emit compact literals.
 */
#include "json/writer.h"
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace tolvex::json {
namespace {

// Writes into a fresh buffer, so each case compares the whole quoted result.
std::string written(std::string_view text) {
    std::string out;
    write_string(out, text);
    return out;
}

TEST(JsonWriter, StringsEscapeExactlyQuoteBackslashAndControlCharacters) {
    struct Case {
        std::string text;
        std::string json;
    };
    const std::vector<Case> cases = {
        {"", R"("")"},
        {"plain text", R"("plain text")"},
        {"say \"hi\"", R"("say \"hi\"")"},
        {"C:\\Temp\\x", R"("C:\\Temp\\x")"},
        {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
        {std::string("\0\x01\x0b\x0e\x1f", 5), R"("\u0000\u0001\u000b\u000e\u001f")"},
        {" \x7f", "\" \x7f\""},
        {"https://host/a/b?c=d&e='f'", R"("https://host/a/b?c=d&e='f'")"},
        {"Москва, Kraków, 東京, 😀", "\"Москва, Kraków, 東京, 😀\""},
        {"<script>\u2028</script>", "\"<script>\u2028</script>\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(written(c.text), c.json);
    }
}

TEST(JsonWriter, IllFormedUtf8IsWrittenAsReplacementCharacters) {
    struct Case {
        std::string text;
        std::string json;
    };
    // Repair and escaping combine: a cut sequence followed by a newline becomes one replacement
    // and then the \n escape.
    const std::vector<Case> cases = {
        {"a\xff"
         "b",
         "\"a\xEF\xBF\xBD"
         "b\""},
        {"\xd0", "\"\xEF\xBF\xBD\""},
        {"\xd0\n", "\"\xEF\xBF\xBD\\n\""},
        {"\xe2\x82", "\"\xEF\xBF\xBD\""},
        {"\xed\xa0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""}, // an encoded surrogate
        {"\xc0\xaf", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},                 // an overlong solidus
        {"ok \xd0\x96 \x80", "\"ok \xd0\x96 \xEF\xBF\xBD\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(written(c.text), c.json);
    }
}

TEST(JsonWriter, ScalarsAreWrittenCompactly) {
    std::string out;
    write_integer(out, std::int64_t{-5});
    out += ',';
    write_integer(out, std::numeric_limits<std::int64_t>::min());
    out += ',';
    write_integer(out, std::numeric_limits<std::uint64_t>::max());
    out += ',';
    write_bool(out, true);
    out += ',';
    write_bool(out, false);
    out += ',';
    write_null(out);
    // Both 64-bit extremes come out in full decimal, with nothing added between the pieces.
    EXPECT_EQ(out, "-5,-9223372036854775808,18446744073709551615,true,false,null");
}

} // namespace
} // namespace tolvex::json
