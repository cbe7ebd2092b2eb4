// The reader's syntax, value kinds and error positions, through one-field records so that
// every case goes through the same path as a real body.
#include "json/reader.h"
#include "json/record.h"
#include <cstdint>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace tolvex::json {
namespace {

struct TextBox {
    std::string v;
};
struct FlagBox {
    bool v = false;
};
struct SignedBox {
    std::int64_t v = 0;
};
struct UnsignedBox {
    std::uint32_t v = 0;
};
struct MaybeTextBox {
    std::optional<std::string> v;
};

} // namespace

template <> struct Record<TextBox> {
    static constexpr std::string_view name = "TextBox";
    static constexpr std::array fields{field<&TextBox::v>("v")};
};
template <> struct Record<FlagBox> {
    static constexpr std::string_view name = "FlagBox";
    static constexpr std::array fields{field<&FlagBox::v>("v")};
};
template <> struct Record<SignedBox> {
    static constexpr std::string_view name = "SignedBox";
    static constexpr std::array fields{field<&SignedBox::v>("v")};
};
template <> struct Record<UnsignedBox> {
    static constexpr std::string_view name = "UnsignedBox";
    static constexpr std::array fields{field<&UnsignedBox::v>("v")};
};
template <> struct Record<MaybeTextBox> {
    static constexpr std::string_view name = "MaybeTextBox";
    static constexpr std::array fields{field<&MaybeTextBox::v>("v")};
};

namespace {

template <class T> std::string error_of(std::string_view body) {
    const Result<T> r = read<T>(body);
    return r.ok() ? "" : r.error();
}

struct SyntaxCase {
    std::string body;
    std::string error;
};

TEST(JsonReader, MalformedBodiesNameTheProblemAndWhereTheReaderStopped) {
    const std::vector<SyntaxCase> cases = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"   ", "EOF while parsing a value at line 1 column 3"},
        {"<html><body>502</body></html>", "expected value at line 1 column 1"},
        {"{", "EOF while parsing an object at line 1 column 1"},
        {R"({"v":"a")", "EOF while parsing an object at line 1 column 8"},
        {R"({"v")", "EOF while parsing an object at line 1 column 4"},
        {R"({"v":)", "EOF while parsing a value at line 1 column 5"},
        {R"({"v":"a",)", "EOF while parsing a value at line 1 column 9"},
        {"[", "EOF while parsing a list at line 1 column 1"},
        // A one-field record in array form is complete after its value.
        {R"(["a",)", "trailing characters at line 1 column 5"},
        {R"({"v":"ab)", "EOF while parsing a string at line 1 column 8"},
        {R"({"v)", "EOF while parsing a string at line 1 column 3"},
        {R"({"v" "a"})", "expected `:` at line 1 column 6"},
        {R"({"v":"a" "w":1})", "expected `,` or `}` at line 1 column 10"},
        {R"({"x":[1 2],"v":"a"})", "expected `,` or `]` at line 1 column 9"},
        {R"({"x":nul,"v":"a"})", "expected ident at line 1 column 9"},
        {R"({"v":})", "expected value at line 1 column 6"},
        {R"({"v":'a'})", "expected value at line 1 column 6"},
        {R"({1:"a"})", "key must be a string at line 1 column 2"},
        {R"({"v":"a",})", "trailing comma at line 1 column 10"},
        {R"(["a",])", "trailing comma at line 1 column 6"},
        {R"(["a",,])", "trailing characters at line 1 column 6"},
        {R"({"v":"a"}x)", "trailing characters at line 1 column 10"},
        {R"({"v":"a"} {"v":"b"})", "trailing characters at line 1 column 11"},
        {R"(["a","b"])", "trailing characters at line 1 column 6"},
        {R"({"v":"\q"})", "invalid escape at line 1 column 8"},
        {R"({"v":"\u12g4"})", "invalid escape at line 1 column 11"},
        {R"({"v":"\u12)", "EOF while parsing a string at line 1 column 10"},
        {R"({"v":"\)", "EOF while parsing a string at line 1 column 7"},
        {R"({"v":"\udc00"})", "lone leading surrogate in hex escape at line 1 column 12"},
        {R"({"v":"\ud800\u0041"})", "lone leading surrogate in hex escape at line 1 column 18"},
        {R"({"v":"\ud800x"})", "unexpected end of hex escape at line 1 column 13"},
        {R"({"v":"\ud800\n"})", "unexpected end of hex escape at line 1 column 14"},
        {"{\"v\":\"\xff\"}", "invalid unicode code point at line 1 column 8"},
        {"{\"v\":\"\xc3\x28\"}", "invalid unicode code point at line 1 column 9"},
        {"{\"v\":\"a\tb\"}",
         "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 8"},
        {"{\"v\":\"a\nb\"}",
         "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(error_of<TextBox>(c.body), c.error);
    }
}

TEST(JsonReader, LinesCountLineFeedsAndColumnsCountBytesOfTheLine) {
    const std::vector<SyntaxCase> cases = {
        {"{\n  \"v\": 5\n}", "invalid type: integer `5`, expected a string at line 2 column 8"},
        {"{\r\n  \"v\": 5\r\n}", "invalid type: integer `5`, expected a string at line 2 column 8"},
        {"\n\n{\n}\n", "missing field `v` at line 4 column 1"},
        {"{\"v\":\"Москва\", 7}", "key must be a string at line 1 column 22"},
        {"{\"v\":\"a\"}\n\nx", "trailing characters at line 3 column 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(error_of<TextBox>(c.body), c.error);
    }
}

TEST(JsonReader, WhiteSpaceAroundTheBodyAndBetweenTokensIsAccepted) {
    const Result<TextBox> r = read<TextBox>(" \t\r\n{ \"v\" :\n\"a\" } \r\n\t ");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->v, "a");
}

TEST(JsonReader, StringEscapesAreResolved) {
    struct Case {
        std::string body;
        std::string value;
    };
    const std::vector<Case> cases = {
        {R"({"v":"plain"})", "plain"},
        {R"({"v":""})", ""},
        {R"({"v":"\"\\\/\b\f\n\r\t"})", "\"\\/\b\f\n\r\t"},
        {R"({"v":"\u0041\u00e9\u0416\u20ac"})", "A\xc3\xa9\xd0\x96\xe2\x82\xac"},
        {R"({"v":"\ud83d\ude00"})", "\xf0\x9f\x98\x80"},
        {R"({"v":"nul\u0000byte"})", std::string("nul\0byte", 8)},
        {"{\"v\":\"Москва/Kraków\"}", "Москва/Kraków"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const Result<TextBox> r = read<TextBox>(c.body);
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(r->v, c.value);
    }
}

TEST(JsonReader, ValuesOfTheWrongKindAreNamedWithWhatWasExpected) {
    const std::vector<SyntaxCase> cases = {
        {R"({"v":null})", "invalid type: null, expected a string at line 1 column 9"},
        {R"({"v":true})", "invalid type: boolean `true`, expected a string at line 1 column 9"},
        {R"({"v":false})", "invalid type: boolean `false`, expected a string at line 1 column 10"},
        {R"({"v":-12})", "invalid type: integer `-12`, expected a string at line 1 column 8"},
        {R"({"v":2.5})", "invalid type: floating point `2.5`, expected a string at line 1 column 8"},
        // An array or object is named before it is read, at the column before its bracket.
        {R"({"v":[1]})", "invalid type: sequence, expected a string at line 1 column 5"},
        {R"({"v":{"a":1}})", "invalid type: map, expected a string at line 1 column 5"},
        {R"("text")", "invalid type: string \"text\", expected struct TextBox at line 1 column 6"},
        {R"(17)", "invalid type: integer `17`, expected struct TextBox at line 1 column 2"},
        {R"(null)", "invalid type: null, expected struct TextBox at line 1 column 4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(error_of<TextBox>(c.body), c.error);
    }
    EXPECT_EQ(error_of<FlagBox>(R"({"v":"true"})"),
              "invalid type: string \"true\", expected a boolean at line 1 column 11");
    EXPECT_EQ(error_of<FlagBox>(R"({"v":1})"),
              "invalid type: integer `1`, expected a boolean at line 1 column 6");
    EXPECT_EQ(error_of<FlagBox>(R"({"v":tru})"), "expected ident at line 1 column 9");
    EXPECT_EQ(error_of<FlagBox>(R"({"v":tr)"), "EOF while parsing a value at line 1 column 7");
}

TEST(JsonReader, QuotedTextInMessagesShowsControlCharactersEscaped) {
    EXPECT_EQ(
        error_of<FlagBox>(R"({"v":"a\"b\\c\n\t\u0001\u007f\u0085'd"})"),
        "invalid type: string \"a\\\"b\\\\c\\n\\t\\u{1}\\u{7f}\\u{85}'d\", expected a boolean at line 1 "
        "column 38");
    EXPECT_EQ(error_of<FlagBox>("{\"v\":\"Привет\"}"),
              "invalid type: string \"Привет\", expected a boolean at line 1 column 19");
}

struct SignedCase {
    std::string number;
    std::optional<std::int64_t> value;
    std::string error; // the message, before " at line 1 column ..."
};

TEST(JsonReader, SignedIntegersCoverTheFullRangeAndNothingElse) {
    const std::vector<SignedCase> cases = {
        {"0", 0, ""},
        {"-5", -5, ""},
        {"9223372036854775807", INT64_MAX, ""},
        {"-9223372036854775808", INT64_MIN, ""},
        {"9223372036854775808", std::nullopt, "invalid value: integer `9223372036854775808`, expected i64"},
        {"18446744073709551615", std::nullopt, "invalid value: integer `18446744073709551615`, expected i64"},
        {"18446744073709551616", std::nullopt,
         "invalid type: floating point `1.8446744073709552e19`, expected i64"},
        {"-9223372036854775809", std::nullopt,
         "invalid type: floating point `-9.223372036854776e18`, expected i64"},
        {"-0", std::nullopt, "invalid type: floating point `-0.0`, expected i64"},
        {"2.0", std::nullopt, "invalid type: floating point `2.0`, expected i64"},
        {"1e3", std::nullopt, "invalid type: floating point `1000.0`, expected i64"},
        {"1e9", std::nullopt, "invalid type: floating point `1000000000.0`, expected i64"},
        {"1.5", std::nullopt, "invalid type: floating point `1.5`, expected i64"},
        {"-1.25E-7", std::nullopt, "invalid type: floating point `-1.25e-7`, expected i64"},
        {"0.001", std::nullopt, "invalid type: floating point `0.001`, expected i64"},
        {"1e30", std::nullopt, "invalid type: floating point `1e30`, expected i64"},
        {"123456789e+20", std::nullopt, "invalid type: floating point `1.23456789e28`, expected i64"},
        {"1e-400", std::nullopt, "invalid type: floating point `0.0`, expected i64"},
        {"1e400", std::nullopt, "number out of range"},
        {std::string(400, '9'), std::nullopt, "number out of range"},
        {"\"5\"", std::nullopt, "invalid type: string \"5\", expected i64"},
        {"true", std::nullopt, "invalid type: boolean `true`, expected i64"},
        {"null", std::nullopt, "invalid type: null, expected i64"},
        {"01", std::nullopt, "invalid number"},
        {"-", std::nullopt, "invalid number"},
        {"1.", std::nullopt, "invalid number"},
        {"1e", std::nullopt, "invalid number"},
        {"+1", std::nullopt, "expected value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        const Result<SignedBox> r = read<SignedBox>("{\"v\":" + c.number + "}");
        if (c.value) {
            ASSERT_TRUE(r.ok()) << r.error();
            EXPECT_EQ(r->v, *c.value);
        } else {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error().substr(0, r.error().find(" at line 1 column ")), c.error);
        }
    }
}

TEST(JsonReader, NumberErrorsStopWhereTheNumberEndsOrBreaks) {
    const std::vector<SyntaxCase> cases = {
        {R"({"v":9223372036854775808})",
         "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 24"},
        {R"({"v":1.5 })", "invalid type: floating point `1.5`, expected i64 at line 1 column 8"},
        {R"({"v":1e400})", "number out of range at line 1 column 10"},
        // An exponent too large to count stops at the digit where the count overflows.
        {R"({"v":1e99999999999})", "number out of range at line 1 column 17"},
        {R"({"v":1.5E+99999999999})", "number out of range at line 1 column 20"},
        {R"({"v":1e2147483648})", "number out of range at line 1 column 17"},
        {R"({"v":1e2147483647})", "number out of range at line 1 column 17"},
        {R"({"v":1e-99999999999})", "invalid type: floating point `0.0`, expected i64 at line 1 column 19"},
        {R"({"v":0e99999999999})", "invalid type: floating point `0.0`, expected i64 at line 1 column 18"},
        {R"({"v":01})", "invalid number at line 1 column 7"},
        {R"({"v":-})", "invalid number at line 1 column 7"},
        {R"({"v":1.})", "invalid number at line 1 column 8"},
        {R"({"v":1ex})", "invalid number at line 1 column 8"},
        {R"({"v":-)", "EOF while parsing a value at line 1 column 6"},
        {R"({"v":1.)", "EOF while parsing a value at line 1 column 7"},
        {R"({"v":1e+)", "EOF while parsing a value at line 1 column 8"},
        {R"({"v":12)", "EOF while parsing an object at line 1 column 7"},
        {R"({"v":1x})", "expected `,` or `}` at line 1 column 7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(error_of<SignedBox>(c.body), c.error);
    }
}

TEST(JsonReader, UnsignedIntegersStopAtZeroAndTheThirtyTwoBitMaximum) {
    struct Case {
        std::string number;
        std::optional<std::uint32_t> value;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"0", 0u, ""},
        {"4294967295", 4294967295u, ""},
        {"4294967296", std::nullopt, "invalid value: integer `4294967296`, expected u32 at line 1 column 15"},
        {"18446744073709551615", std::nullopt,
         "invalid value: integer `18446744073709551615`, expected u32 at line 1 column 25"},
        {"-1", std::nullopt, "invalid value: integer `-1`, expected u32 at line 1 column 7"},
        {"-9223372036854775808", std::nullopt,
         "invalid value: integer `-9223372036854775808`, expected u32 at line 1 column 25"},
        {"2.0", std::nullopt, "invalid type: floating point `2.0`, expected u32 at line 1 column 8"},
        {"-0", std::nullopt, "invalid type: floating point `-0.0`, expected u32 at line 1 column 7"},
        {"1e3", std::nullopt, "invalid type: floating point `1000.0`, expected u32 at line 1 column 8"},
        {"18446744073709551616", std::nullopt,
         "invalid type: floating point `1.8446744073709552e19`, expected u32 at line 1 column 25"},
        {"null", std::nullopt, "invalid type: null, expected u32 at line 1 column 9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        const Result<UnsignedBox> r = read<UnsignedBox>("{\"v\":" + c.number + "}");
        if (c.value) {
            ASSERT_TRUE(r.ok()) << r.error();
            EXPECT_EQ(r->v, *c.value);
        } else {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error(), c.error);
        }
    }
}

TEST(JsonReader, NullIsAcceptedOnlyWhereTheValueIsOptional) {
    const Result<MaybeTextBox> null = read<MaybeTextBox>(R"({"v":null})");
    ASSERT_TRUE(null.ok()) << null.error();
    EXPECT_FALSE(null->v.has_value());
    const Result<MaybeTextBox> empty = read<MaybeTextBox>(R"({"v":""})");
    ASSERT_TRUE(empty.ok()) << empty.error();
    EXPECT_EQ(empty->v, std::optional<std::string>(""));
    EXPECT_EQ(error_of<MaybeTextBox>(R"({"v":nul})"), "expected ident at line 1 column 9");
    EXPECT_EQ(error_of<MaybeTextBox>(R"({"v":7})"),
              "invalid type: integer `7`, expected a string at line 1 column 6");
    EXPECT_EQ(error_of<TextBox>(R"({"v":null})"), "invalid type: null, expected a string at line 1 column 9");
}

TEST(JsonReader, SkippedValuesOfAnyShapeAreCheckedButNotKept) {
    const std::vector<std::string> accepted = {
        R"({"x":null,"v":true})",
        R"({"x":{"a":[1,-2.5e-3,{"b":[[],{}]}],"c":"\u0000\ud800\"","d":false},"v":true})",
        R"({"x":1,"x":"again","X":[],"v":true,"y":{"v":false}})",
        "{ \"x\" : [ 1 , { \"k\" : \"v\" } ] , \"v\" : true }",
    };
    for (const auto& body : accepted) {
        SCOPED_TRACE(body);
        const Result<FlagBox> r = read<FlagBox>(body);
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_TRUE(r->v);
    }
    const std::vector<SyntaxCase> refused = {
        {R"({"x":[1,],"v":true})", "expected value at line 1 column 9"},
        {R"({"x":{"a":1,},"v":true})", "key must be a string at line 1 column 13"},
        {R"({"x":{"a" 1},"v":true})", "expected `:` at line 1 column 11"},
        {R"({"x":{"a":1 "b":2},"v":true})", "expected `,` or `}` at line 1 column 13"},
        {R"({"x":[1}],"v":true})", "expected `,` or `]` at line 1 column 8"},
        {R"({"x":-,"v":true})", "invalid number at line 1 column 7"},
        {R"({"x":1.,"v":true})", "invalid number at line 1 column 8"},
        {R"({"x":"\x","v":true})", "invalid escape at line 1 column 8"},
        {"{\"x\":\"a\x01\",\"v\":true}",
         "control character (\\u0000-\\u001F) found while parsing a string at line 1 "
         "column 7"},
        {R"({"x":tru,"v":true})", "expected ident at line 1 column 9"},
        {R"({"x":)", "EOF while parsing a value at line 1 column 5"},
        {R"({"x":[)", "EOF while parsing a list at line 1 column 6"},
        {R"({"x":{)", "EOF while parsing an object at line 1 column 6"},
        {R"({"x":{"a")", "EOF while parsing an object at line 1 column 9"},
        {R"({"x":1)", "EOF while parsing an object at line 1 column 6"},
        {R"({"x":1e)", "invalid number at line 1 column 7"},
        {R"({"x":1})", "missing field `v` at line 1 column 7"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(error_of<FlagBox>(c.body), c.error);
    }
}

// A description names a long string found in the wrong place by its head only.
TEST(JsonReader, LongStringsInDescriptionsAreCut) {
    const std::string body = "{\"v\":\"" + std::string(2000, 'x') + "\"}";
    EXPECT_EQ(error_of<SignedBox>(body),
              "invalid type: string \"" + std::string(512, 'x') + "…\", expected i64 at line 1 column 2007");
    EXPECT_EQ(error_of<SignedBox>(R"({"v":"short"})"),
              "invalid type: string \"short\", expected i64 at line 1 column 12");
}

// An undefined key's value is skipped whatever its depth, counted against no limit, and
// without recursion: no depth can exhaust the stack.
TEST(JsonReader, SkippedValuesNestToAnyDepthWithoutRecursion) {
    const auto nested = [](int levels) {
        return "{\"x\":" + std::string(static_cast<std::size_t>(levels), '[') +
               std::string(static_cast<std::size_t>(levels), ']') + ",\"v\":true}";
    };
    for (const int levels : {kMaxDepth, kMaxDepth + 1, 200'000}) {
        SCOPED_TRACE(levels);
        const Result<FlagBox> r = read<FlagBox>(nested(levels));
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_TRUE(r->v);
    }
    std::string objects = "{\"x\":";
    for (int i = 0; i < 200'000; ++i) {
        objects += "{\"a\":";
    }
    EXPECT_EQ(error_of<FlagBox>(objects), "EOF while parsing a value at line 1 column 1000005");
    EXPECT_EQ(error_of<FlagBox>("{\"x\":" + std::string(1'000'000, '[')),
              "EOF while parsing a list at line 1 column 1000005");
}

} // namespace
} // namespace tolvex::json
