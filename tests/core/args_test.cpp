#include "core/args.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace tolvex {
namespace {

enum class Kind { Text, OptionalText, Boolean, Texts };

// What one read gave, written out so that a table can name it: the value or "error: {text}".
std::string read_one(const ArgReader& reader, Kind kind, std::string_view key) {
    const auto failed = [](const std::string& text) { return "error: " + text; };
    switch (kind) {
    case Kind::Text: {
        auto v = reader.text(key);
        return v ? "text " + *v : failed(v.error());
    }
    case Kind::OptionalText: {
        auto v = reader.optional_text(key);
        return v ? (*v ? "text " + **v : "none") : failed(v.error());
    }
    case Kind::Boolean: {
        auto v = reader.boolean(key);
        return v ? (*v ? "true" : "false") : failed(v.error());
    }
    case Kind::Texts: {
        auto v = reader.texts(key);
        if (!v)
            return failed(v.error());
        std::string out = "list";
        for (const auto& item : *v)
            out += " [" + item + "]";
        return out;
    }
    }
    return "";
}

TEST(ArgReader, ReadsEachKindOrNamesTheKeyAndTheCommand) {
    struct Case {
        const char* args; // JSON text; nullptr for a bytes payload
        Kind kind;
        const char* key;
        std::string expected;
    };
    const std::string bad = "error: invalid args `k` for command `cmd`: ";
    // A string is named by its first 512 bytes, cut back to a character when byte 512 falls inside
    // one ("я" takes two bytes).
    const std::string big(10 * 1024 * 1024, 'x');
    const std::string big_args = R"({"k": ")" + big + R"("})";
    std::string cyrillic = "a";
    for (int i = 0; i < 1000; ++i)
        cyrillic += "я";
    const std::string cyrillic_args = R"({"k": ")" + cyrillic + R"("})";
    const std::vector<Case> cases = {
        {R"({"k": "v", "other": 1})", Kind::Text, "k", "text v"},
        {R"({"k": ""})", Kind::Text, "k", "text "},
        {R"({"k": " x\u00e9 "})", Kind::Text, "k", "text  x\u00e9 "},
        {R"({"K": "v"})", Kind::Text, "k", bad + "command cmd missing required key k"},
        {R"({})", Kind::Text, "k", bad + "command cmd missing required key k"},
        {R"([])", Kind::Text, "k", bad + "command cmd missing required key k"},
        {R"("k")", Kind::Text, "k", bad + "command cmd missing required key k"},
        {R"({"k": null})", Kind::Text, "k", bad + "invalid type: null, expected a string"},
        {R"({"k": true})", Kind::Text, "k", bad + "invalid type: boolean `true`, expected a string"},
        {R"({"k": 5})", Kind::Text, "k", bad + "invalid type: integer `5`, expected a string"},
        {R"({"k": -5})", Kind::Text, "k", bad + "invalid type: integer `-5`, expected a string"},
        {R"({"k": 18446744073709551615})", Kind::Text, "k",
         bad + "invalid type: integer `18446744073709551615`, expected a string"},
        {R"({"k": 1.5})", Kind::Text, "k", bad + "invalid type: floating point `1.5`, expected a string"},
        {R"({"k": 2.0})", Kind::Text, "k", bad + "invalid type: floating point `2.0`, expected a string"},
        {R"({"k": ["a"]})", Kind::Text, "k", bad + "invalid type: sequence, expected a string"},
        {R"({"k": {"a": 1}})", Kind::Text, "k", bad + "invalid type: map, expected a string"},
        {nullptr, Kind::Text, "k",
         bad + "command cmd expected a value for key k but the IPC call used a bytes payload"},

        {R"({})", Kind::OptionalText, "k", "none"},
        {R"({"k": null})", Kind::OptionalText, "k", "none"},
        {R"([1, 2])", Kind::OptionalText, "k", "none"},
        {R"({"k": ""})", Kind::OptionalText, "k", "text "},
        {R"({"k": 7})", Kind::OptionalText, "k", bad + "invalid type: integer `7`, expected a string"},
        {R"({"k": false})", Kind::OptionalText, "k",
         bad + "invalid type: boolean `false`, expected a string"},
        {nullptr, Kind::OptionalText, "k",
         bad + "command cmd expected a value for key k but the IPC call used a bytes payload"},

        {R"({"k": true})", Kind::Boolean, "k", "true"},
        {R"({"k": false})", Kind::Boolean, "k", "false"},
        {R"({"k": "true"})", Kind::Boolean, "k", bad + "invalid type: string \"true\", expected a boolean"},
        {R"({"k": "a\"b\\c\nd\u0001"})", Kind::Boolean, "k",
         bad + "invalid type: string \"a\\\"b\\\\c\\nd\\u{1}\", expected a boolean"},
        {R"({})", Kind::Boolean, "k", bad + "command cmd missing required key k"},
        {big_args.c_str(), Kind::Boolean, "k",
         bad + "invalid type: string \"" + big.substr(0, 512) + "…\", expected a boolean"},
        {cyrillic_args.c_str(), Kind::Boolean, "k",
         bad + "invalid type: string \"" + cyrillic.substr(0, 511) + "…\", expected a boolean"},

        {R"({"k": []})", Kind::Texts, "k", "list"},
        {R"({"k": ["a", "", "b c"]})", Kind::Texts, "k", "list [a] [] [b c]"},
        {R"({"k": ["a", 1]})", Kind::Texts, "k", bad + "invalid type: integer `1`, expected a string"},
        {R"({"k": [null]})", Kind::Texts, "k", bad + "invalid type: null, expected a string"},
        {R"({"k": "a"})", Kind::Texts, "k", bad + "invalid type: string \"a\", expected a sequence"},
        {R"({"k": null})", Kind::Texts, "k", bad + "invalid type: null, expected a sequence"},
        {R"({})", Kind::Texts, "k", bad + "command cmd missing required key k"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args ? std::string_view(c.args).substr(0, 80) : "bytes payload");
        const std::optional<nlohmann::json> args =
            c.args ? std::optional(nlohmann::json::parse(c.args)) : std::nullopt;
        const ArgReader reader("cmd", args);
        EXPECT_EQ(read_one(reader, c.kind, c.key), c.expected);
    }
}

TEST(ArgReader, TakesTheNameAndArgumentsOfTheCall) {
    IpcCall call{"api_me", nlohmann::json::object(), AppHandle(Deployment{}, platform::Paths{}), nullptr};
    const ArgReader reader(call);
    auto token = reader.text("token");
    ASSERT_FALSE(token.ok());
    EXPECT_EQ(token.error(),
              "invalid args `token` for command `api_me`: command api_me missing required key token");
}

TEST(ReadArgs, ReadsInOrderAndNamesOnlyTheFirstBadKey) {
    struct Case {
        const char* args;
        std::string expected; // the values joined by "|", or the error text
    };
    const std::string bad = "invalid args `";
    const std::vector<Case> cases = {
        {R"({"token": "t", "message": null, "on": true, "list": ["a"]})", "t|none|true|a"},
        {R"({"token": "t", "message": "m", "on": false, "list": []})", "t|m|false|"},
        {R"({"message": 1, "on": "x"})",
         bad + "token` for command `cmd`: command cmd missing required key token"},
        {R"({"token": "t", "message": 1, "on": "x"})",
         bad + "message` for command `cmd`: invalid type: integer `1`, expected a string"},
        {R"({"token": "t", "list": [1]})",
         bad + "on` for command `cmd`: command cmd missing required key on"},
        {R"({"token": "t", "on": true, "list": ["a", 1]})",
         bad + "list` for command `cmd`: invalid type: integer `1`, expected a string"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const std::optional<nlohmann::json> args = nlohmann::json::parse(c.args);
        auto values = read_args(ArgReader("cmd", args), TextArg{"token"}, OptionalTextArg{"message"},
                                BoolArg{"on"}, TextListArg{"list"});
        if (!values) {
            EXPECT_EQ(values.error(), c.expected);
            continue;
        }
        const auto& [token, message, on, list] = *values;
        std::string joined = token + "|" + message.value_or("none") + "|" + (on ? "true" : "false") + "|";
        for (const auto& item : list)
            joined += item;
        EXPECT_EQ(joined, c.expected);
    }
}

TEST(UnexpectedJson, NamesFloatsSoThatTheyDoNotPassForIntegers) {
    struct Case {
        double value;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {1.5, "floating point `1.5`"},   {1000.0, "floating point `1000.0`"},
        {-0.0, "floating point `-0.0`"}, {1e300, "floating point `1e+300`"},
        {0.1, "floating point `0.1`"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(unexpected_json(nlohmann::json(c.value)), c.expected);
    }
}

} // namespace
} // namespace tolvex
