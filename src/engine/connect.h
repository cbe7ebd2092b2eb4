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
#include <utility>
#include <vector>

namespace tolvex::engine {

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

// How a start ended. Its kind is what callers act on; a start that did not succeed also has the
// text the user is shown, which is all the web interface hears of it.
class [[nodiscard]] StartOutcome {
public:
    enum class Kind {
        Started,   // the engine runs and was confirmed
        Refused,   // another start held the lock: this one did nothing (kConnectInProgress)
        Cancelled, // its connect was cancelled on the way: no engine is left (kConnectCancelled)
        Failed,    // the error text says why
    };

    StartOutcome() = default; // Started
    StartOutcome(Err failure) : kind_(Kind::Failed), text_(std::move(failure.text)) {}
    static StartOutcome refused();
    static StartOutcome cancelled();

    Kind kind() const { return kind_; }
    bool ok() const { return kind_ == Kind::Started; }
    // The text of an outcome that is not Started.
    const std::string& error() const { return text_; }
    // As a command replies: success, or the error text.
    Result<void> result() const;

private:
    StartOutcome(Kind kind, std::string_view text) : kind_(kind), text_(text) {}

    Kind kind_ = Kind::Started;
    std::string text_;
};

// Started, or what the user is told: the download's, the link's, the configuration's or the
// engine's failure. A start refused because another start held the lock did nothing, and the
// caller must change nothing either (the running start records its own outcome).
StartOutcome start(const AppHandle& app, const StartRequest& request);

} // namespace tolvex::engine
