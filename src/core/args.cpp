#include "core/args.h"

#include "base/text.h"

#include "json/quoted.h"
#include <charconv>
#include <system_error>

namespace tolvex {
namespace {

// The shortest text that reads back as the same number, always with a decimal point or an
// exponent so that it does not pass for an integer.
std::string float_text(double value) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    std::string out = ec == std::errc() ? std::string(buf, end) : std::to_string(value);
    if (out.find_first_of(".en") == std::string::npos)
        out += ".0";
    return out;
}

} // namespace

std::string unexpected_json(const nlohmann::json& value) {
    using Type = nlohmann::json::value_t;
    switch (value.type()) {
    case Type::null:
        return "null";
    case Type::boolean:
        return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Type::number_integer:
        return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Type::number_unsigned:
        return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Type::number_float:
        return "floating point `" + float_text(value.get<double>()) + "`";
    case Type::string:
        return "string " + json::quoted(text::shortened(value.get_ref<const std::string&>()));
    case Type::array:
        return "sequence";
    case Type::object:
        return "map";
    case Type::binary:
        return "byte array";
    case Type::discarded:
        break;
    }
    return "unit value";
}

Err ArgReader::invalid(std::string_view key, std::string_view detail) const {
    return Err("invalid args `" + std::string(key) + "` for command `" + command_ +
               "`: " + std::string(detail));
}

Err ArgReader::missing(std::string_view key) const {
    return invalid(key, "command " + command_ + " missing required key " + std::string(key));
}

Err ArgReader::mistyped(std::string_view key, const nlohmann::json& found, std::string_view expected) const {
    return invalid(key, "invalid type: " + unexpected_json(found) + ", expected " + std::string(expected));
}

Result<const nlohmann::json*> ArgReader::find(std::string_view key) const {
    if (!args_)
        return invalid(key, "command " + command_ + " expected a value for key " + std::string(key) +
                                " but the IPC call used a bytes payload");
    if (!args_->is_object())
        return static_cast<const nlohmann::json*>(nullptr);
    auto it = args_->find(key);
    return it == args_->end() ? nullptr : &*it;
}

Result<std::string> ArgReader::text(std::string_view key) const {
    auto value = find(key);
    if (!value)
        return Err(value.error());
    if (!*value)
        return missing(key);
    if (!(*value)->is_string())
        return mistyped(key, **value, "a string");
    return (*value)->get<std::string>();
}

Result<std::optional<std::string>> ArgReader::optional_text(std::string_view key) const {
    auto value = find(key);
    if (!value)
        return Err(value.error());
    if (!*value || (*value)->is_null())
        return std::optional<std::string>();
    if (!(*value)->is_string())
        return mistyped(key, **value, "a string");
    return std::optional((*value)->get<std::string>());
}

Result<bool> ArgReader::boolean(std::string_view key) const {
    auto value = find(key);
    if (!value)
        return Err(value.error());
    if (!*value)
        return missing(key);
    if (!(*value)->is_boolean())
        return mistyped(key, **value, "a boolean");
    return (*value)->get<bool>();
}

Result<std::vector<std::string>> ArgReader::texts(std::string_view key) const {
    auto value = find(key);
    if (!value)
        return Err(value.error());
    if (!*value)
        return missing(key);
    if (!(*value)->is_array())
        return mistyped(key, **value, "a sequence");
    std::vector<std::string> items;
    items.reserve((*value)->size());
    for (const auto& item : **value) {
        if (!item.is_string())
            return mistyped(key, item, "a string");
        items.push_back(item.get<std::string>());
    }
    return items;
}

} // namespace tolvex
