// Field tables: presence rules in the object and the array form, repeated and unknown keys,
// nested records and lists, and the writer's key order.
#include "json/record.h"
#include <cstdint>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace tolvex::json {
namespace {

struct Part {
    std::string name;
    std::optional<bool> spare;

    bool operator==(const Part&) const = default;
};

// One field of each presence, with a defaulted field before a required one.
struct Probe {
    std::string name;                 // required
    std::optional<std::int64_t> size; // optional: may be missing, but holds its place in an array
    std::vector<std::string> tags;    // defaulted list
    bool on = false;                  // required
    std::optional<Part> part;         // defaulted optional record
    std::vector<Part> parts;          // defaulted list of records

    bool operator==(const Probe&) const = default;
};

struct Single {
    std::string url;
};

} // namespace

template <> struct Record<Part> {
    static constexpr std::string_view name = "Part";
    static constexpr std::array fields{field<&Part::name>("name"), defaulted<&Part::spare>("spare")};
};
template <> struct Record<Probe> {
    static constexpr std::string_view name = "Probe";
    static constexpr std::array fields{
        field<&Probe::name>("name"), field<&Probe::size>("size"),     defaulted<&Probe::tags>("tags"),
        field<&Probe::on>("on"),     defaulted<&Probe::part>("part"), defaulted<&Probe::parts>("parts"),
    };
};
template <> struct Record<Single> {
    static constexpr std::string_view name = "Single";
    static constexpr std::array fields{field<&Single::url>("url")};
};

namespace {

struct Case {
    std::string body;
    std::optional<Probe> value; // the record read, or nullopt when the read fails with `error`
    std::string error;
};

void check(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const Result<Probe> r = read<Probe>(c.body);
        if (c.value) {
            ASSERT_TRUE(r.ok()) << r.error();
            EXPECT_EQ(*r, *c.value);
        } else {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error(), c.error);
        }
    }
}

TEST(JsonRecord, ObjectFormSettlesMissingKeysByPresence) {
    check({
        {R"({"name":"a","on":true})", Probe{"a", {}, {}, true, {}, {}}, ""},
        {R"({"on":false,"size":-3,"name":"b","tags":["x","y"]})", Probe{"b", -3, {"x", "y"}, false, {}, {}},
         ""},
        {R"({"name":"a","size":null,"on":true,"part":null})", Probe{"a", {}, {}, true, {}, {}}, ""},
        {R"({"name":"a","on":true,"part":{"name":"p"},"parts":[{"name":"q","spare":true},["r"]]})",
         Probe{"a", {}, {}, true, Part{"p", {}}, {Part{"q", true}, Part{"r", {}}}}, ""},
        {R"({"name":"a","on":true,"tags":[]})", Probe{"a", {}, {}, true, {}, {}}, ""},
        // The first missing required key in declared order is named, after the closing brace.
        {R"({})", std::nullopt, "missing field `name` at line 1 column 2"},
        {R"({"size":1})", std::nullopt, "missing field `name` at line 1 column 10"},
        {R"({"name":"a"} )", std::nullopt, "missing field `on` at line 1 column 12"},
        {R"({"name":"a","on":true,"parts":[{}]})", std::nullopt, "missing field `name` at line 1 column 33"},
        // A defaulted key that is present must hold a value of its kind.
        {R"({"name":"a","on":true,"tags":null})", std::nullopt,
         "invalid type: null, expected a sequence at line 1 column 33"},
        {R"({"name":"a","on":true,"tags":[1]})", std::nullopt,
         "invalid type: integer `1`, expected a string at line 1 column 31"},
        {R"({"name":"a","on":true,"part":5})", std::nullopt,
         "invalid type: integer `5`, expected struct Part at line 1 column 30"},
        {R"({"name":"a","on":true,"parts":[7]})", std::nullopt,
         "invalid type: integer `7`, expected struct Part at line 1 column 32"},
    });
}

TEST(JsonRecord, KeysAreMatchedExactlyAndDefinedKeysOnlyOnce) {
    check({
        {R"({"Name":"x","name":"a","ON":false,"on":true})", Probe{"a", {}, {}, true, {}, {}}, ""},
        {R"({"n\u0061me":"a","on":true})", Probe{"a", {}, {}, true, {}, {}}, ""},
        {R"({"name":"a","Name":1,"Name":[],"on":true})", Probe{"a", {}, {}, true, {}, {}}, ""},
        {R"({"NAME":"a","on":true})", std::nullopt, "missing field `name` at line 1 column 22"},
        // A repeat is reported where its key ends, white space after it included.
        {R"({"name":"a","name":"b","on":true})", std::nullopt, "duplicate field `name` at line 1 column 18"},
        {R"({"size":null,"size" :null,"name":"a","on":true})", std::nullopt,
         "duplicate field `size` at line 1 column 20"},
        {R"({"name":"a","on":true,"part":{"name":"p","n\u0061me":"q"}})", std::nullopt,
         "duplicate field `name` at line 1 column 52"},
    });
}

TEST(JsonRecord, ArrayFormTakesValuesInDeclaredOrder) {
    check({
        {R"(["a",1,["t"],true,{"name":"p"},[]])", Probe{"a", 1, {"t"}, true, Part{"p", {}}, {}}, ""},
        {R"(["a",null,[],false])", Probe{"a", {}, {}, false, {}, {}}, ""},
        {R"([ "a" , null , [ ] , false ])", Probe{"a", {}, {}, false, {}, {}}, ""},
        // An optional field still holds its place; a defaulted one before a required one does
        // not lower the position reported.
        {R"(["a"])", std::nullopt,
         "invalid length 1, expected struct Probe with 6 elements at line 1 column 5"},
        {R"(["a",null])", std::nullopt,
         "invalid length 3, expected struct Probe with 6 elements at line 1 column 10"},
        {R"([])", std::nullopt, "invalid length 0, expected struct Probe with 6 elements at line 1 column 2"},
        {R"(["a",null,[],false,null,[],1])", std::nullopt, "trailing characters at line 1 column 28"},
        {R"(["a",null,[],false,null,[],])", std::nullopt, "trailing comma at line 1 column 28"},
        {R"(["a",null,[],false,])", std::nullopt, "trailing comma at line 1 column 20"},
        {R"(["a",null,[],false)", std::nullopt, "EOF while parsing a list at line 1 column 18"},
        {R"(["a" null])", std::nullopt, "expected `,` or `]` at line 1 column 6"},
    });
}

TEST(JsonRecord, OneFieldRecordsSayElementInTheSingular) {
    EXPECT_EQ(read<Single>("[]").error(),
              "invalid length 0, expected struct Single with 1 element at line 1 column 2");
    EXPECT_EQ(read<Single>(R"(["u"])")->url, "u");
    EXPECT_EQ(read<Single>(R"(["u","v"])").error(), "trailing characters at line 1 column 6");
}

TEST(JsonRecord, WriterEmitsEveryFieldInDeclaredOrder) {
    const Probe full{"a\"b", -7, {"x", ""}, true, Part{"p", false}, {Part{"q", {}}}};
    EXPECT_EQ(write(full),
              R"({"name":"a\"b","size":-7,"tags":["x",""],"on":true,"part":{"name":"p","spare":false},)"
              R"("parts":[{"name":"q","spare":null}]})");
    EXPECT_EQ(write(Probe{}), R"({"name":"","size":null,"tags":[],"on":false,"part":null,"parts":[]})");
}

TEST(JsonRecord, WrittenRecordsReadBackEqual) {
    const std::vector<Probe> values = {
        Probe{},
        Probe{"Москва \\ \"x\"\n\x01", INT64_MIN, {"/", "\t"}, true, Part{"", true}, {Part{"z", {}}, Part{}}},
        Probe{"b", INT64_MAX, {}, false, {}, {}},
    };
    for (const auto& v : values) {
        const std::string text = write(v);
        SCOPED_TRACE(text);
        const Result<Probe> back = read<Probe>(text);
        ASSERT_TRUE(back.ok()) << back.error();
        EXPECT_EQ(*back, v);
    }
}

} // namespace
} // namespace tolvex::json
