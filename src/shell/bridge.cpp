#include "shell/bridge.h"

namespace tolvex::shell {

std::string own_page_url(std::string_view path) {
    while (!path.empty() && path.front() == '/')
        path.remove_prefix(1);
    return std::string(kOrigin) + "/" + std::string(path);
}

PageContext page_context(std::string_view page_url) {
    if (page_url == kOrigin || (page_url.starts_with(kOrigin) && page_url.size() > kOrigin.size() &&
                                (page_url[kOrigin.size()] == '/' || page_url[kOrigin.size()] == '?' ||
                                 page_url[kOrigin.size()] == '#')))
        return PageContext::Local;
    return PageContext::Remote;
}

Result<ParsedCall> parse_call(std::string_view text) {
    const auto value = nlohmann::json::parse(text, nullptr, false);
    if (value.is_discarded() || !value.is_object())
        return Err("invalid IPC message: expected a JSON object");
    ParsedCall call;
    const auto id = value.find("id");
    if (id == value.end() || !id->is_number_unsigned())
        return Err("invalid IPC message: expected a whole id");
    call.id = id->get<std::uint64_t>();
    const auto cmd = value.find("cmd");
    if (cmd == value.end() || !cmd->is_string())
        return Err("invalid IPC message: expected a command name");
    call.cmd = cmd->get<std::string>();
    if (const auto args = value.find("args"); args != value.end()) {
        if (!args->is_object())
            return Err("invalid IPC message: expected an argument object");
        call.args = *args;
    }
    return call;
}

std::string reply_message(std::uint64_t id, const Result<nlohmann::json>& outcome) {
    nlohmann::json message = {{"id", id}, {"ok", outcome.ok()}};
    if (outcome.ok())
        message["value"] = outcome.value();
    else
        message["error"] = outcome.error();
    return message.dump();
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
