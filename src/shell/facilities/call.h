#pragma once
// One facility call as its handler sees it: the shell, the facilities' shared state, the calling
// window and the arguments, read by key with the texts of the application's own commands:
//   "invalid args `{key}` for command `{name}`: {detail}"
// Handlers run on the UI thread and answer a JSON value or an error text, or keep the reply and
// answer later (Answer's empty state).

#include "base/result.h"
#include "core/args.h"
#include "shell/shell.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace tolvex::shell::facility {

class State;

struct Call {
    Shell& shell;
    State& state;
    const std::string& window; // the calling window's label
    std::string command;       // the key's part after "|"
    const nlohmann::json& args;
    Reply reply;

    Toolkit& toolkit() const { return shell.toolkit(); }

    Err invalid(std::string_view key, std::string_view detail) const;
    Err mistyped(std::string_view key, const nlohmann::json& found, std::string_view expected) const;

    // The key's value, or nothing when it is absent or null.
    const nlohmann::json* optional_value(std::string_view key) const;
    Result<const nlohmann::json*> value(std::string_view key) const;
    Result<std::string> text(std::string_view key) const;
    Result<std::optional<std::string>> optional_text(std::string_view key) const;
    Result<bool> boolean(std::string_view key) const;
    Result<std::vector<std::string>> texts(std::string_view key) const;
    Result<std::int64_t> integer(std::string_view key) const;
    Result<std::uint64_t> whole_number(std::string_view key) const;
    // A list of byte values (0 to 255), as a page sends the bytes of a file.
    Result<std::string> bytes(std::string_view key) const;
    // The window the call names with `label`, else the calling window; it must exist.
    Result<std::string> target_window(std::string_view key = "label") const;
    // A progress or event channel the page named (a number or a text); nothing when absent.
    Result<std::optional<std::string>> channel(std::string_view key) const;
};

// What a handler answers now, or nothing when it answers through the call's reply itself.
using Answer = std::optional<Result<nlohmann::json>>;

// The answer of an operation that has no meaning on this operating system.
Err not_on_this_system(std::string_view what, std::string_view where_it_exists);

inline Answer answer(nlohmann::json value) {
    return Result<nlohmann::json>(std::move(value));
}
inline Answer refuse(std::string error) {
    return Result<nlohmann::json>(Err(std::move(error)));
}
// null for a step that succeeded, else its error.
inline Answer done(const Result<void>& outcome) {
    return outcome.ok() ? answer(nullptr) : refuse(outcome.error());
}

} // namespace tolvex::shell::facility

// Reads one value into `name`, or answers the call with the read's failure.
#define TOLVEX_READ(name, read)                                                                              \
    auto name = (read);                                                                                      \
    if (!name.ok())                                                                                          \
    return ::tolvex::shell::facility::refuse(name.error())

namespace tolvex::shell::facility {} // namespace tolvex::shell::facility
