#pragma once
// The page side of the bridge as the shell sees it: the program's own origin, the shape of calls,
// replies and events, and the script that every top-level page gets before its own scripts.

#include "base/result.h"
#include "shell/permissions.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace tolvex::shell {

inline constexpr std::string_view kScheme = "tolvex";
inline constexpr std::string_view kOrigin = "tolvex://localhost";

// The address of a page of the embedded web files ("index.html" -> "tolvex://localhost/index.html").
std::string own_page_url(std::string_view path);

// Local for a page of the program's own origin, Remote for anything else.
PageContext page_context(std::string_view page_url);

struct ParsedCall {
    std::uint64_t id = 0; // 0: the caller wants no reply
    std::string cmd;
    nlohmann::json args = nlohmann::json::object();
};

// Reads one call; fails when it is not {id, cmd, args} with a whole id, a text cmd and an object.
Result<ParsedCall> parse_call(std::string_view text);

std::string reply_message(std::uint64_t id, const Result<nlohmann::json>& outcome);
std::string event_message(std::string_view event, const nlohmann::json& payload);

// The bridge script: defines window.__TOLVEX_IPC__ (post, deliver, attach) over the toolkit's
// native post function (a script expression taking one text) and hands "_blank" links with web,
// mail and telephone addresses to the shell's open operation.
std::string bridge_script(std::string_view native_post);

} // namespace tolvex::shell
