#include "shell/bridge.h"

#include "base/utf8.h"

#include "json/reader.h"
#include "json/writer.h"

namespace tolvex::shell {
namespace {

constexpr std::string_view kNotAnObject = "expected a JSON object";
constexpr std::string_view kNotJson = "not valid JSON";
const std::string kTooDeep = "nested deeper than " + std::to_string(json::kMaxDepth) + " levels";

constexpr std::size_t kNone = std::string_view::npos;

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::size_t skip_space(std::string_view text, std::size_t at) {
    while (at < text.size() && is_space(text[at]))
        ++at;
    return at;
}

// The UTF-16 unit of the "\uXXXX" escape at `at`, if one stands there.
std::optional<char16_t> escaped_unit(std::string_view text, std::size_t at) {
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u')
        return std::nullopt;
    char16_t unit = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
        const char c = text[i];
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (digit < 0)
            return std::nullopt;
        unit = static_cast<char16_t>(unit * 16 + digit);
    }
    return unit;
}

bool is_leading_surrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool is_trailing_surrogate(char16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// One past the closing quote of the string that opens at `at`, or kNone when it never closes.
std::size_t string_end(std::string_view text, std::size_t at) {
    for (++at; at < text.size(); ++at) {
        if (text[at] == '\\')
            ++at;
        else if (text[at] == '"')
            return at + 1;
    }
    return kNone;
}

// The end of the member value that starts at `at`, found without reading it: a string is
// skipped whole, a container by counting brackets outside strings (the message's own object
// is the first level), anything else runs to the next delimiter. Its syntax is checked after.
Result<std::size_t> value_end(std::string_view text, std::size_t at) {
    if (at >= text.size())
        return Err(std::string(kNotJson));
    if (text[at] == '"') {
        const std::size_t end = string_end(text, at);
        if (end == kNone)
            return Err(std::string(kNotJson));
        return end;
    }
    if (text[at] != '{' && text[at] != '[') {
        while (at < text.size() && !is_space(text[at]) && text[at] != ',' && text[at] != '}' &&
               text[at] != ']')
            ++at;
        return at;
    }
    int depth = 1;
    while (at < text.size()) {
        const char c = text[at];
        if (c == '"') {
            at = string_end(text, at);
            if (at == kNone)
                break;
            continue;
        }
        if (c == '{' || c == '[') {
            if (++depth > json::kMaxDepth)
                return Err(kTooDeep);
        } else if (c == '}' || c == ']') {
            if (--depth == 1)
                return at + 1;
        }
        ++at;
    }
    return Err(std::string(kNotJson));
}

std::optional<std::uint64_t> whole_number(std::string_view value) {
    const auto number = nlohmann::json::parse(value, nullptr, false);
    if (!number.is_number_unsigned())
        return std::nullopt;
    return number.get<std::uint64_t>();
}

} // namespace

std::string own_page_url(std::string_view path, std::string_view origin) {
    while (!path.empty() && path.front() == '/')
        path.remove_prefix(1);
    return std::string(origin) + "/" + std::string(path);
}

PageContext page_context(std::string_view page_url, std::string_view origin) {
    if (page_url == origin || (page_url.starts_with(origin) && page_url.size() > origin.size() &&
                               (page_url[origin.size()] == '/' || page_url[origin.size()] == '?' ||
                                page_url[origin.size()] == '#')))
        return PageContext::Local;
    return PageContext::Remote;
}

std::string repair_message_text(std::string_view text) {
    std::string out = text::to_utf8_lossy(text);
    // "\uFFFD" is as long as the escape it replaces, so the text is mended in place.
    bool in_string = false;
    for (std::size_t at = 0; at < out.size(); ++at) {
        const char c = out[at];
        if (c == '"') {
            in_string = !in_string;
            continue;
        }
        if (!in_string || c != '\\')
            continue;
        const auto unit = escaped_unit(out, at);
        if (!unit) {
            ++at; // the escaped character, which may be a quote or a backslash
            continue;
        }
        if (is_leading_surrogate(*unit)) {
            const auto next = escaped_unit(out, at + 6);
            if (next && is_trailing_surrogate(*next)) {
                at += 11;
                continue;
            }
        }
        if (is_leading_surrogate(*unit) || is_trailing_surrogate(*unit))
            out.replace(at, 6, "\\uFFFD");
        at += 5;
    }
    return out;
}

std::optional<std::string_view> MessageScan::value(std::string_view key) const {
    for (auto member = members.rbegin(); member != members.rend(); ++member)
        if (member->key == key)
            return member->value;
    return std::nullopt;
}

MessageScan scan_message(std::string_view text) {
    MessageScan scan;
    const auto fail = [&scan](std::string_view fault) {
        scan.fault = std::string(fault);
        return scan;
    };
    std::size_t at = skip_space(text, 0);
    if (at >= text.size() || text[at] != '{')
        return fail(kNotAnObject);
    at = skip_space(text, at + 1);
    bool more = at >= text.size() || text[at] != '}'; // an empty object has no members
    while (more) {
        const std::size_t key_end = at < text.size() && text[at] == '"' ? string_end(text, at) : kNone;
        if (key_end == kNone)
            return fail(kNotJson);
        auto key = nlohmann::json::parse(text.substr(at, key_end - at), nullptr, false);
        at = skip_space(text, key_end);
        if (!key.is_string() || at >= text.size() || text[at] != ':')
            return fail(kNotJson);
        at = skip_space(text, at + 1);
        const auto end = value_end(text, at);
        if (!end.ok())
            return fail(end.error());
        const std::string_view value = text.substr(at, *end - at);
        if (!nlohmann::json::accept(value))
            return fail(kNotJson);
        if (key == "id")
            scan.id = whole_number(value);
        scan.members.push_back({std::move(key.get_ref<std::string&>()), value});
        at = skip_space(text, *end);
        more = at < text.size() && text[at] == ',';
        if (more)
            at = skip_space(text, at + 1);
    }
    if (at >= text.size() || text[at] != '}' || skip_space(text, at + 1) != text.size())
        return fail(kNotJson);
    return scan;
}

std::variant<ParsedCall, RefusedCall> read_call(std::string_view text) {
    const std::string repaired = repair_message_text(text);
    const MessageScan scan = scan_message(repaired);
    const auto refuse = [&scan](std::string_view why) {
        return RefusedCall{scan.id, "invalid IPC message: " + std::string(why)};
    };
    if (scan.fault)
        return refuse(*scan.fault);
    if (!scan.id)
        return refuse("expected a whole id");
    ParsedCall call;
    call.id = *scan.id;
    const auto cmd = scan.value("cmd");
    auto name = cmd ? nlohmann::json::parse(*cmd, nullptr, false) : nlohmann::json();
    if (!name.is_string())
        return refuse("expected a command name");
    call.cmd = std::move(name.get_ref<std::string&>());
    if (const auto args = scan.value("args")) {
        call.args = nlohmann::json::parse(*args, nullptr, false);
        if (!call.args.is_object())
            return refuse("expected an argument object");
    }
    return call;
}

std::string reply_message(std::uint64_t id, const Result<std::string>& value_json) {
    std::string out = R"({"id":)" + std::to_string(id);
    if (value_json.ok() && nlohmann::json::accept(*value_json)) {
        out += R"(,"ok":true,"value":)";
        out += *value_json;
    } else {
        out += R"(,"ok":false,"error":)";
        json::write_string(out, value_json.ok() ? "the command's reply is not JSON" : value_json.error());
    }
    out += '}';
    return out;
}

std::string event_message(std::string_view event, const nlohmann::json& payload) {
    return nlohmann::json{{"event", event}, {"payload", payload}}.dump();
}

std::string bridge_script(std::string_view native_post) {
    return R"js((() => {
  if (window.top !== window || window.__TOLVEX_IPC__) return;
  const nativePost = )js" +
           std::string(native_post) + R"js(;
  const early = [];
  const ipc = {
    post(text) { nativePost(String(text)); },
    deliver(message) { early.push(message); },
    attach(handler) {
      ipc.deliver = handler;
      while (early.length) {
        try { handler(early.shift()); } catch (error) { console.error(error); }
      }
    },
  };
  Object.defineProperty(window, "__TOLVEX_IPC__", { value: ipc, writable: false, configurable: false });
  window.addEventListener("click", (event) => {
    if (event.defaultPrevented || !(event.target instanceof Element)) return;
    const link = event.target.closest("a");
    if (!link || link.target !== "_blank") return;
    const address = link.href;
    if (!/^(https?:\/\/|mailto:|tel:)/.test(address)) return;
    event.preventDefault();
    ipc.post(JSON.stringify({ id: 0, cmd: "plugin:shell|open", args: { path: address } }));
  });
})();
)js";
}

} // namespace tolvex::shell
