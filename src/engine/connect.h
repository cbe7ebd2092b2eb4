#pragma once
// The connect routine: from the subscription URL to a running, confirmed engine. It downloads
// the subscription through the first API host, picks and parses the chosen relay's link,
// prepares the rule-set, writes "config.json", starts the engine and checks 3 s later that it
// still runs. It touches no application state and does not stop the engine after a failure:
// callers that want it gone call platform_stop themselves. The one exception is a start that
// its caller cancels: it leaves no engine behind.
//
// One process-wide start lock makes every second start, from any caller, fail at once with
// "Подключение уже выполняется". Runs on a blocking job or a worker thread, never on the UI
// thread; blocks for up to the 15 s download, the 5 s lookup and the engine start with its waits.

#include "base/result.h"
#include "core/app_handle.h"
#include "engine/process.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvex::singbox {

// The reply while a connect is under way, and start's error while another start runs.
inline constexpr std::string_view kConnectInProgress = "Подключение уже выполняется";

// What a connect is made with: the user's choices, which an automatic reconnect repeats. The
// defaults are the connection of a record that names only the URL and the sites.
struct ConnectParams {
    std::string url; // the subscription URL as the service gave it
    bool bypass_ru = true;
    std::vector<std::string> excluded_apps{};
    std::vector<std::string> excluded_domains{};
    std::optional<std::string> preferred_relay_host{};
    bool operator==(const ConnectParams&) const = default;
};

struct StartRequest : ConnectParams {
    // Whether the connect this start serves has been cancelled; asked after the download, before
    // the engine is spawned and after its checks. Unset: never cancelled.
    std::function<bool()> cancelled{};
};

// Success, or the error text to show the user (download, link, configuration, engine).
Result<void> start(const AppHandle& app, const StartRequest& request);

// Whether start refused to run because another start held the lock: then it did nothing, and
// the caller must change nothing either (the running start records its own outcome).
bool is_refused_start(const Result<void>& outcome);

// Whether start ended because its connect was cancelled (kConnectCancelled, engine/process.h).
bool is_cancelled_start(const Result<void>& outcome);

} // namespace tolvex::singbox
