/*
 * Implements the argument readers of a facility call. Each typed reader fetches the key's JSON
 * value through value() or optional_value() and checks its type. On a mismatch it builds the error
 * with mistyped(), which wraps invalid()'s common "invalid args" text. Required readers fail when
 * the key is absent, while the optional ones treat a missing or null key as nothing. target_window
 * and channel build on optional_text and optional_value, and not_on_this_system writes the refusal
 * text for an operation that belongs to another system.
 */
#include "shell/facilities/call.h"

#include "platform/fs.h"

namespace tolvex::shell::facility {

// For example, key "rid" and detail "x" in command "remove" give "invalid args `rid` for command
// `remove`: x".
Err Call::invalid(std::string_view key, std::string_view detail) const {
    return Err("invalid args `" + std::string(key) + "` for command `" + command +
               "`: " + std::string(detail));
}

Err Call::mistyped(std::string_view key, const nlohmann::json& found, std::string_view expected) const {
    return invalid(key, "invalid type: " + unexpected_json(found) + ", expected " + std::string(expected));
}

// When args is not an object (an array, say, or null), every key reads as nothing, just as an
// explicit null does.
const nlohmann::json* Call::optional_value(std::string_view key) const {
    if (!args.is_object())
        return nullptr;
    auto it = args.find(key);
    return it == args.end() || it->is_null() ? nullptr : &*it;
}

// Unlike optional_value, an explicit null counts as present here, so a required reader then fails
// on its type check instead of as missing. The missing-key detail repeats the command name after
// invalid's own prefix.
Result<const nlohmann::json*> Call::value(std::string_view key) const {
    auto it = args.is_object() ? args.find(key) : args.end();
    if (it == args.end())
        return invalid(key, "command " + command + " missing required key " + std::string(key));
    return &*it;
}

Result<std::string> Call::text(std::string_view key) const {
    auto found = value(key);
    if (!found.ok())
        return Err(found.error());
    if (!(*found)->is_string())
        return mistyped(key, **found, "a string");
    return (*found)->get<std::string>();
}

Result<std::optional<std::string>> Call::optional_text(std::string_view key) const {
    const nlohmann::json* found = optional_value(key);
    if (!found)
        return std::optional<std::string>();
    if (!found->is_string())
        return mistyped(key, *found, "a string");
    return std::optional(found->get<std::string>());
}

Result<bool> Call::boolean(std::string_view key) const {
    auto found = value(key);
    if (!found.ok())
        return Err(found.error());
    if (!(*found)->is_boolean())
        return mistyped(key, **found, "a boolean");
    return (*found)->get<bool>();
}

// An empty array reads as an empty list; the first item that is not a string fails the whole read.
Result<std::vector<std::string>> Call::texts(std::string_view key) const {
    auto found = value(key);
    if (!found.ok())
        return Err(found.error());
    if (!(*found)->is_array())
        return mistyped(key, **found, "a sequence");
    std::vector<std::string> items;
    for (const auto& item : **found) {
        if (!item.is_string())
            return mistyped(key, item, "a string");
        items.push_back(item.get<std::string>());
    }
    return items;
}

// The JSON parser stores non-negative integers as unsigned, so 9223372036854775808 arrives
// unsigned and would wrap if read as i64; it is refused instead. A float such as 1.0 fails
// is_number_integer.
Result<std::int64_t> Call::integer(std::string_view key) const {
    auto found = value(key);
    if (!found.ok())
        return Err(found.error());
    if (!(*found)->is_number_integer() ||
        ((*found)->is_number_unsigned() && (*found)->get<std::uint64_t>() > std::uint64_t(INT64_MAX)))
        return mistyped(key, **found, "i64");
    return (*found)->get<std::int64_t>();
}

// Only unsigned JSON integers pass, so a negative number or a float like 3.0 is refused.
Result<std::uint64_t> Call::whole_number(std::string_view key) const {
    auto found = value(key);
    if (!found.ok())
        return Err(found.error());
    if (!(*found)->is_number_unsigned())
        return mistyped(key, **found, "u64");
    return (*found)->get<std::uint64_t>();
}

// Each element becomes one char, so 255 is stored as the byte 0xFF, while 256 or -1 is refused as
// u8. The result is a byte string, not text.
Result<std::string> Call::bytes(std::string_view key) const {
    auto found = value(key);
    if (!found.ok())
        return Err(found.error());
    if (!(*found)->is_array())
        return mistyped(key, **found, "a sequence of bytes");
    std::string out;
    out.reserve((*found)->size());
    for (const auto& b : **found) {
        if (!b.is_number_unsigned() || b.get<std::uint64_t>() > 255)
            return mistyped(key, b, "u8");
        out.push_back(static_cast<char>(b.get<unsigned>()));
    }
    return out;
}

// An absent or null key means the calling window. The chosen label must still exist in the
// toolkit, so the call fails if the calling window itself is gone.
Result<std::string> Call::target_window(std::string_view key) const {
    auto label = optional_text(key);
    if (!label.ok())
        return Err(label.error());
    const std::string chosen = label->value_or(window);
    if (!toolkit().has_window(chosen))
        return Err("window not found");
    return chosen;
}

// A numeric id is kept as its decimal text (7 becomes "7"), so a number and a text name alike
// afterwards. Negative numbers and every other type are refused.
Result<std::optional<std::string>> Call::channel(std::string_view key) const {
    const nlohmann::json* found = optional_value(key);
    if (!found)
        return std::optional<std::string>();
    if (found->is_number_unsigned())
        return std::optional(found->dump());
    if (found->is_string())
        return std::optional(found->get<std::string>());
    return mistyped(key, *found, "a channel id");
}

// For example, what "the back-button event" with where "Android" gives "the back-button event is
// not supported on <this system>: it exists on Android only".
Err not_on_this_system(std::string_view what, std::string_view where_it_exists) {
    return Err(std::string(what) + " is not supported on " + std::string(platform::system_name()) +
               ": it exists on " + std::string(where_it_exists) + " only");
}

} // namespace tolvex::shell::facility
