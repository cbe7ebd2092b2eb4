// The event facility: the page's own events travel the channel of the backend's events. Every
// window's bridge gets each event and hands it to the listeners its page registered, so a
// listener id is what the page keeps to take its listener off again.
#include "base/text.h"
#include "shell/bridge.h"
#include "shell/facilities/handlers.h"
#include "shell/facilities/state.h"

#include <algorithm>

namespace tolvex::shell::facility {
namespace {

bool event_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '/' || c == ':' || c == '_';
}

Result<std::string> event_name(Call& call) {
    auto name = call.text("event");
    if (!name.ok())
        return name;
    if (name->empty() || !std::all_of(name->begin(), name->end(), event_name_char))
        return call.invalid("event", "an event name holds only letters, digits, `-`, `/`, `:` and `_`");
    return name;
}

nlohmann::json payload(Call& call) {
    const nlohmann::json* value = call.optional_value("payload");
    return value ? *value : nlohmann::json();
}

// The windows an emit_to target names: a label, or {kind, label} with kind "Any" (every window),
// "App" (the native side, which listens to no page event) or one of the label kinds.
Result<std::vector<std::string>> targets(Call& call) {
    auto target = call.value("target");
    if (!target.ok())
        return Err(target.error());
    const nlohmann::json& t = **target;
    std::string label;
    if (t.is_string()) {
        label = t.get<std::string>();
    } else if (t.is_object() && t.value("kind", nlohmann::json()).is_string()) {
        const std::string kind = t["kind"].get<std::string>();
        if (kind == "Any")
            return call.toolkit().window_labels();
        if (kind == "App")
            return std::vector<std::string>();
        if (kind != "AnyLabel" && kind != "Window" && kind != "Webview" && kind != "WebviewWindow")
            return call.invalid("target", "unknown target kind `" + text::shortened(kind) + "`");
        if (!t.value("label", nlohmann::json()).is_string())
            return call.invalid("target", "the target needs a label");
        label = t["label"].get<std::string>();
    } else {
        return call.mistyped("target", t, "a window label or an event target");
    }
    if (!call.toolkit().has_window(label))
        return std::vector<std::string>();
    return std::vector<std::string>{label};
}

} // namespace

Answer event_listen(Call& call) {
    TOLVEX_READ(name, event_name(call));
    return answer(call.state.next_number());
}

Answer event_unlisten(Call& call) {
    TOLVEX_READ(name, event_name(call));
    TOLVEX_READ(id, call.whole_number("eventId"));
    return answer(nullptr);
}

Answer event_emit(Call& call) {
    TOLVEX_READ(name, event_name(call));
    call.shell.emit(*name, payload(call).dump());
    return answer(nullptr);
}

Answer event_emit_to(Call& call) {
    TOLVEX_READ(windows, targets(call));
    TOLVEX_READ(name, event_name(call));
    const std::string message = event_message(*name, payload(call));
    for (const auto& label : *windows)
        (void)call.toolkit().deliver(label, message);
    return answer(nullptr);
}

} // namespace tolvex::shell::facility
