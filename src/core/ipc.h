#pragma once
// One IPC call from the page as the backend receives it. The reply is called exactly once, from
// any thread, with the JSON text of the value or with the error text. The text reaches the page
// as it stands (never read back and written again), so a record keeps its writer's key order.

#include "base/result.h"
#include "core/app_handle.h"

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace tolvex {

using ReplyFn = std::function<void(Result<std::string>)>;

struct IpcCall {
    std::string name;
    std::optional<nlohmann::json> args; // the argument object; nothing when the call carried raw bytes
    AppHandle app;
    ReplyFn reply;
};

} // namespace tolvex
