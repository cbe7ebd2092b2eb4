#pragma once
// Reads the named arguments of one IPC call by key. Each read either gives the value or the
// invalid-argument text that the call is rejected with:
//   "invalid args `{key}` for command `{name}`: {detail}"
// Callers read their keys in their fixed order and stop at the first failure, so of two bad keys
// only the first is named. Keys a command does not read are ignored.
// A reader borrows the call's arguments; it is used on one thread at a time.

#include "base/result.h"
#include "core/ipc.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

namespace tolvex {

class ArgReader {
public:
    // `args`: the call's argument value; nothing when the call carried a bytes payload.
    ArgReader(std::string_view command, const std::optional<nlohmann::json>& args)
        : command_(command), args_(args) {}
    explicit ArgReader(const IpcCall& call) : ArgReader(call.name, call.args) {}

    // A JSON string; required (an empty string is a value).
    Result<std::string> text(std::string_view key) const;
    // A JSON string, or nothing for an absent key or null.
    Result<std::optional<std::string>> optional_text(std::string_view key) const;
    // JSON true or false; required.
    Result<bool> boolean(std::string_view key) const;
    // A JSON array of strings; required (an empty array is a value).
    Result<std::vector<std::string>> texts(std::string_view key) const;

private:
    // The key's value, nothing when the key is absent, or the failure text for a bytes payload.
    Result<const nlohmann::json*> find(std::string_view key) const;
    Err invalid(std::string_view key, std::string_view detail) const;
    Err missing(std::string_view key) const;
    Err mistyped(std::string_view key, const nlohmann::json& found, std::string_view expected) const;

    std::string command_;
    const std::optional<nlohmann::json>& args_;
};

// Argument kinds for read_args: each names its key and reads it with the matching reader call.
struct TextArg {
    std::string_view key;
    using Value = std::string;
    Result<Value> read(const ArgReader& reader) const { return reader.text(key); }
};
struct OptionalTextArg {
    std::string_view key;
    using Value = std::optional<std::string>;
    Result<Value> read(const ArgReader& reader) const { return reader.optional_text(key); }
};
struct BoolArg {
    std::string_view key;
    using Value = bool;
    Result<Value> read(const ArgReader& reader) const { return reader.boolean(key); }
};
struct TextListArg {
    std::string_view key;
    using Value = std::vector<std::string>;
    Result<Value> read(const ArgReader& reader) const { return reader.texts(key); }
};

// Reads the arguments in the order given and stops at the first failure, whose text it returns.
template <class... Kinds>
Result<std::tuple<typename Kinds::Value...>> read_args(const ArgReader& reader, const Kinds&... kinds) {
    std::optional<std::string> failure;
    [[maybe_unused]] const auto read_one = [&](const auto& kind) {
        using Value = typename std::decay_t<decltype(kind)>::Value;
        std::optional<Value> value;
        if (failure)
            return value;
        if (auto read = kind.read(reader))
            value = std::move(*read);
        else
            failure = read.error();
        return value;
    };
    // Braced initialisation evaluates its elements left to right: the keys are read in order.
    std::tuple<std::optional<typename Kinds::Value>...> values{read_one(kinds)...};
    if (failure)
        return Err(std::move(*failure));
    return std::apply(
        [](auto&... value) { return std::tuple<typename Kinds::Value...>(std::move(*value)...); }, values);
}

// How a JSON value is named in an "invalid type: {found}, expected {what}" complaint:
// null, boolean `true`, integer `5`, floating point `1.5`, string "x", sequence, map.
std::string unexpected_json(const nlohmann::json& value);

} // namespace tolvex
