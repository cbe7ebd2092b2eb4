#pragma once
// The page side of the bridge as the shell sees it: the program's own origin, the shape of calls,
// replies and events, and the script that every top-level page gets before its own scripts.
// Reading a message is pure and bounded: one linear pass per step, no recursion deeper than the
// reader's depth limit, whatever the text holds. Every function here runs on any thread.

#include "base/result.h"
#include "shell/permissions.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tolvex::shell {

// The program's own scheme and origin where the toolkit's web view serves the pages under a scheme
// of the program's own (GTK); a toolkit whose web view serves them elsewhere reports its origin
// (Toolkit::page_origin).
inline constexpr std::string_view kScheme = "tolvex";
inline constexpr std::string_view kOrigin = "tolvex://localhost";

// The address of a page of the embedded web files ("index.html" -> "tolvex://localhost/index.html").
std::string own_page_url(std::string_view path, std::string_view origin = kOrigin);

// Local for a page of the program's own origin, Remote for anything else.
PageContext page_context(std::string_view page_url, std::string_view origin = kOrigin);

// The text of a message with every ill-formed UTF-8 sequence and every escape of a lone
// surrogate ("\ud83d" without its pair) turned into U+FFFD, so that it reads as JSON text.
std::string repair_message_text(std::string_view text);

// One member of a message object: its key with escapes resolved, and its value as written.
struct MessageMember {
    std::string key;
    std::string_view value;
};

// The top level of a message object, read up to its first fault. Each value is checked to be
// JSON and to nest at most as deep as an API answer may (the message's own object counts).
struct MessageScan {
    std::vector<MessageMember> members; // in text order, up to the fault
    std::optional<std::uint64_t> id;    // the whole number under the last "id" key read
    std::optional<std::string> fault;   // why the text is not such an object, if it is not

    // The value of the last member with this key.
    std::optional<std::string_view> value(std::string_view key) const;
};

// Reads a repaired message text (see repair_message_text); the views point into `text`.
MessageScan scan_message(std::string_view text);

struct ParsedCall {
    std::uint64_t id = 0; // 0: the caller wants no reply
    std::string cmd;
    nlohmann::json args = nlohmann::json::object();
};

// A message that is not a call, with the id to answer when one could be read before the fault.
struct RefusedCall {
    std::optional<std::uint64_t> id;
    std::string error;
};

// Reads one call {id, cmd, args}: a whole id, a text cmd and an optional argument object.
std::variant<ParsedCall, RefusedCall> read_call(std::string_view text);

// The reply {id, ok, value | error}. The value is the command's JSON text, spliced in as it
// stands; a text that is not one JSON value gives the error "the command's reply is not JSON".
std::string reply_message(std::uint64_t id, const Result<std::string>& value_json);
std::string event_message(std::string_view event, const nlohmann::json& payload);

// The bridge script: defines window.__TOLVEX_IPC__ (post, deliver, attach) over the toolkit's
// native post function (a script expression taking one text) and hands "_blank" links with web,
// mail and telephone addresses to the shell's open operation.
std::string bridge_script(std::string_view native_post);

} // namespace tolvex::shell
