/*
 * Runs one connect from the subscription download to a confirmed engine process, behind a
 * process-wide try-lock so that concurrent starts are refused rather than queued. start takes the
 * lock and hands over to start_locked. That function downloads the subscription through the first
 * candidate API host, then picks and parses a VLESS link and gathers the routing inputs and
 * rule-set path. It then builds and atomically writes the configuration, spawns the engine and
 * checks after a pause that the process still lives. The request's cancelled callback is asked
 * after the download and again after the liveness check, and a cancellation seen at the end stops
 * the engine.
 */
#include "engine/connect.h"

#include "api/domain.h"
#include "base/logging.h"
#include "base/path_text.h"
#include "base/text.h"
#include "base/utf8.h"
#include "engine/config.h"
#include "engine/link.h"
#include "engine/log_files.h"
#include "engine/process.h"
#include "engine/resolve.h"
#include "engine/ruleset.h"
#include "engine/text.h"
#include "engine/waits.h"
#include "net/https.h"
#include "platform/fs.h"

#include <mutex>

namespace tolvex::engine {
namespace {

// The number of engine log lines quoted in the error when the engine dies right after starting.
constexpr std::size_t kCrashTailLines = 5;
// At most this much of the engine log's end is read for those lines.
constexpr std::uint64_t kCrashTailBytes = 64 * 1024;

// A function-local static: the mutex is created on first use and shared by every caller in the
// process.
std::mutex& start_lock() {
    static std::mutex lock;
    return lock;
}

void info(const std::string& message) {
    logging::info(logging::kSingboxTarget, message);
}

// An empty callback counts as not cancelled.
bool cancelled(const StartRequest& request) {
    return request.cancelled && request.cancelled();
}

// The subscription body, downloaded through the API host, as text. Failure texts name every
// address by scheme and host only: the path and the query carry the user's secret.
Result<std::string> fetch_subscription(const std::string& url) {
    // shown_url is given redacted_url, the same redaction this function applies to the addresses
    // in its own failure texts.
    net::Request request;
    request.url = url;
    request.timeout = kSubscriptionTimeout;
    request.shown_url = redacted_url;
    const auto answer = net::send(request);
    if (!answer)
        return Err("Ошибка подписки: " + answer.error());
    // Any status of 400 or above is a failure; the text names the final address, and also the
    // requested one when a redirect changed it.
    if (answer->status >= 400) {
        std::string text = redacted_url(answer->url) + ": status code " + std::to_string(answer->status);
        if (answer->url != url)
            text += " (redirected from " + redacted_url(url) + ")";
        return Err("Ошибка подписки: " + text);
    }
    // A failed body read is returned without the prefix that the other failures carry.
    if (!answer->body)
        return Err(answer->body.error());
    return text::to_utf8_lossy(*answer->body);
}

// The last lines of the engine log, with a line feed between each two.
std::string crash_tail(std::string_view log) {
    // Example: lines a, b and c give "a\nb\nc" with no trailing line feed; no lines give an empty
    // string.
    std::string tail;
    bool first = true;
    for (const std::string_view line : text::last_lines(log, kCrashTailLines)) {
        tail.append(first ? "" : "\n").append(line);
        first = false;
    }
    return tail;
}

StartOutcome start_locked(const AppHandle& app, const StartRequest& request) {
    info(std::string("singbox::start — bypass_ru=") + (request.bypass_ru ? "true" : "false") +
         " excluded_apps=" + std::to_string(request.excluded_apps.size()) +
         " excluded_domains=" + std::to_string(request.excluded_domains.size()));

    // The first candidate host is used, or the deployment's primary domain when there are no
    // candidates.
    const auto candidates = api::candidate_domains(app);
    const std::string api_host =
        candidates.empty() ? app.deployment().primary_api_domain : candidates.front();
    info("subscription fetch → " + std::string(api::domain_label(app, api_host)));
    // The API host goes into an address only as a bare host, as in every request.
    if (auto origin = net::https_url(api_host, ""); !origin)
        return Err("Ошибка подписки: " + origin.error());
    const auto body = fetch_subscription(subscription_download_url(request.url, api_host));
    if (!body)
        return Err(body.error());
    if (cancelled(request))
        return StartOutcome::cancelled();

    // An empty list of links ends the connect with an error before any configuration is written.
    const auto links = vless_lines(subscription_text(*body));
    if (links.empty())
        return Err("VLESS-ссылка не найдена в подписке");
    const LinkChoice choice = choose_link(links, request.preferred_relay_host);
    // The match is logged only when a preferred host was requested; otherwise the first link is
    // used without a log line.
    if (request.preferred_relay_host) {
        const std::string total = std::to_string(links.size());
        if (choice.matched)
            info("vless: matched link for selected server (" + total + " links total)");
        else
            logging::warn(logging::kSingboxTarget,
                          "vless: selected server not found among " + total +
                              " links, falling back to first (server likely absent in "
                              "subscription, e.g. country missing on this protocol)");
    }
    auto link = parse_vless_link(links[choice.index]);
    if (!link)
        return Err(link.error());
    // The label is built only when the info level is enabled for this target.
    if (logging::admits(logging::Level::Info, logging::kSingboxTarget))
        info("Protocol: " + protocol_label(*link));

    ConfigInputs inputs;
    inputs.link = std::move(*link);
    inputs.bypass_ru = request.bypass_ru;
    inputs.excluded_apps = request.excluded_apps;
    // The lists as the configuration holds them, so that the log lines count what goes in.
    inputs.excluded_domains = excluded_site_domains(request.excluded_domains);
    // A rule-set failure is only a warning: the connect goes on, and the configuration keeps the
    // suffix rules without the rule-set.
    if (request.bypass_ru) {
        if (auto ruleset = ensure_ruleset(app))
            inputs.ruleset_path = path_text(*ruleset);
        else
            logging::warn(logging::kSingboxTarget,
                          "geoip-ru.srs недоступен, bypass_ru без geoip-rule-set: " + ruleset.error());
    }
    inputs.api_hosts = api_host_domains(api::base_domains(app));
    info("Backend bypass: " + std::to_string(inputs.api_hosts.size()) + " domain(s) → direct");
    if (!inputs.excluded_domains.empty())
        info("Domain exclusions: " + std::to_string(inputs.excluded_domains.size()) + " site(s) → direct");

    const auto& deployment = app.deployment();
    const ConfigSettings settings{deployment.public_dns_server, deployment.default_tls_server_name,
                                  path_text(engine_log_path(app.paths()))};
    // The lambda captures deployment by reference; build_singbox_config calls it during this
    // statement, while deployment is still in scope.
    const auto config = build_singbox_config(inputs, settings, [&](const std::string& host) {
        return resolve_server_address(host, deployment.doh_resolver);
    });
    if (!config)
        return Err(config.error());

    const auto path = config_path(app);
    if (!path)
        return Err(path.error());
    if (auto written = platform::write_file_atomically(*path, *config); !written)
        return Err(written.error());
    info("config → " + debug_quoted(path_text(*path)));

    const auto exe = find_singbox_binary(app);
    if (!exe)
        return Err(exe.error());
    info("sing-box @ " + debug_quoted(path_text(*exe)));

    // The request's cancelled callback is handed to the spawn as well.
    const auto started = platform_start(app, *exe, *path, request.cancelled);
    // The pause and the liveness check run only after a successful spawn; a failed spawn skips
    // both.
    if (started)
        pause(kAliveCheckWait);
    const bool alive = started && read_pid_alive(app);
    if (cancelled(request)) {
        // Whatever the checks found, the engine of a cancelled connect does not stay.
        platform_stop(app);
        return StartOutcome::cancelled();
    }
    // The spawn's own error is reported only after cancellation has been checked, so a cancelled
    // connect reports cancellation even when the spawn failed.
    if (!started)
        return Err(started.error());
    if (alive) {
        info("sing-box is alive — VPN connected");
        // The rule-set refresh starts only after a confirmed start with bypass on.
        if (request.bypass_ru)
            start_ruleset_refresh_once(app);
        return {};
    }
    // A log that cannot be read gives an empty tail, so the error still reports the crash.
    const auto log =
        read_log_tail(engine_log_path(app.paths()), kCrashTailLines, kCrashTailBytes).value_or(std::string());
    return Err("sing-box упал сразу после запуска:\n" + crash_tail(log));
}

} // namespace

// Refused and Cancelled carry fixed texts, so the user sees one message for each.
StartOutcome StartOutcome::refused() {
    return {Kind::Refused, kConnectInProgress};
}

StartOutcome StartOutcome::cancelled() {
    return {Kind::Cancelled, kConnectCancelled};
}

Result<void> StartOutcome::result() const {
    if (ok())
        return {};
    return Err(text_);
}

StartOutcome start(const AppHandle& app, const StartRequest& request) {
    // try_to_lock never waits: a second concurrent start is refused at once, while the first holds
    // the lock through all of start_locked, downloads and waits included.
    std::unique_lock lock(start_lock(), std::try_to_lock);
    if (!lock.owns_lock()) {
        write_debug_log(app, "singbox::start: rejected — another start() already in progress");
        return StartOutcome::refused();
    }
    return start_locked(app, request);
}

} // namespace tolvex::engine
