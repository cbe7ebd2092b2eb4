/*
 * Keeps geoip-ru.srs in the application data folder. ensure_ruleset copies in the installed file
 * when the present one is short or not the program's own. download_ruleset fetches the file from
 * the deployment's download host, checks it, and replaces the file through a new file beside it.
 * start_ruleset_refresh_once starts at most one detached thread running geoip_refresh_loop,
 * guarded by a process-wide atomic flag that the loop clears when it ends. The loop refreshes 30 s
 * after it starts and then after every 1440 one-minute pauses, and stops once read_pid_alive
 * reports false.
 */
#include "engine/ruleset.h"

#include "base/io_error.h"
#include "base/logging.h"
#include "base/path_text.h"
#include "base/text.h"
#include "engine/link.h"
#include "engine/process.h"
#include "engine/text.h"
#include "engine/waits.h"
#include "net/https.h"
#include "platform/fs.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace tolvex::engine {
namespace {

using namespace std::chrono_literals;

// 1440 one-minute pauses make the day between refreshes; liveness is checked after each pause, so
// the loop ends within about a minute of the engine's end.
constexpr int kChecksPerDay = 1440;

// A function-local static, so the flag exists before its first use on any thread;
// start_ruleset_refresh_once sets it and the loop's Done guard clears it.
std::atomic<bool>& refresh_running() {
    static std::atomic<bool> running{false};
    return running;
}

// The HTTP client's text for an error status: the address that answered (the server's word
// after a redirect, so shown by its head only) and, when redirected, the address asked.
std::string status_text(const std::string& url, const net::Response& answer) {
    std::string text = text::shortened(answer.url) + ": status code " + std::to_string(answer.status);
    // Example: asked A, answered by B after a redirect gives "shortened(B): status code 404
    // (redirected from A)"; without a redirect only the first part.
    if (answer.url != url)
        text += " (redirected from " + url + ")";
    return text;
}

// A refresh error is only a warning, a replaced file is info, an unchanged file is debug.
void log_refresh(const Result<bool>& outcome) {
    if (!outcome)
        logging::warn(logging::kSingboxTarget,
                      "geoip-ru.srs обновить не удалось (не критично): " + outcome.error());
    else if (*outcome)
        logging::info(logging::kSingboxTarget, "geoip-ru.srs обновлён с CDN");
    else
        logging::log(logging::Level::Debug, logging::kSingboxTarget,
                     "geoip-ru.srs уже актуален / обновление пропущено");
}

} // namespace

Result<std::filesystem::path> ruleset_path(const AppHandle& app) {
    return app_data_file(app, "geoip-ru.srs");
}

Result<std::filesystem::path> ensure_ruleset(const AppHandle& app) {
    auto path = ruleset_path(app);
    if (!path)
        return path;
    // Read as the program's own file: a link or a second name in its place is no rule-set of ours.
    if (const auto head = platform::read_own_file_head(*path, kRulesetMinBytes);
        head && head->size() >= kRulesetMinBytes)
        return path;
    // The installed copy sits in the resources folder; without that folder there is nothing to
    // copy from.
    const auto& resources = app.paths().resources;
    if (resources.empty())
        return Err("unknown path");
    const auto installed = platform::read_whole_file(resources / "geoip-ru.srs");
    // A failed read becomes a failed copy carrying the read's error text, so both cases give the
    // same message.
    const auto copied =
        installed ? platform::write_file_atomically(*path, *installed) : Result<void>(Err(installed.error()));
    if (!copied)
        return Err("Не удалось скопировать rule-set из бандла: " + copied.error());
    logging::info(logging::kSingboxTarget,
                  "geoip-ru.srs скопирован из бандла → " + debug_quoted(path_text(*path)));
    return path;
}

// Example: 2000 bytes starting "SRS" pass; 500 bytes starting "SRS" give "invalid .srs (size=500,
// magic_ok=true)".
std::optional<std::string> ruleset_body_problem(std::string_view body) {
    const bool magic_ok = body.starts_with("SRS");
    if (body.size() >= kRulesetMinBytes && magic_ok)
        return std::nullopt;
    return "invalid .srs (size=" + std::to_string(body.size()) +
           ", magic_ok=" + (magic_ok ? "true" : "false") + ")";
}

Result<bool> download_ruleset(const AppHandle& app) {
    const auto path = ruleset_path(app);
    if (!path)
        return Err(path.error());
    net::Request request;
    request.url = "https://" + app.deployment().download_host + "/rulesets/geoip-ru.srs";
    request.timeout = 20s;
    request.max_body = net::kMaxBodyBytes;
    const auto answer = net::send(request);
    if (!answer)
        return Err("download: " + answer.error());
    if (answer->status >= 400)
        return Err("download: " + status_text(request.url, *answer));
    if (!answer->body)
        return Err("read: " + answer->body.error());
    const std::string& body = *answer->body;
    if (auto problem = ruleset_body_problem(body))
        return Err(*problem);
    // A file that reads back equal to the body is current: nothing is written and the result is
    // false.
    if (platform::read_own_file(*path, body.size()) == body)
        return false;
    // Under a fresh name beside the rule-set, removed again whenever it does not replace it.
    auto temporary = platform::NewFile::beside(*path);
    if (!temporary)
        return Err("write tmp: " + temporary.error());
    if (const auto ec = temporary->write(body))
        return Err("write tmp: " + io_error_text(ec));
    // Until the commit, the old rule-set stays whole for the engine.
    if (const auto ec = temporary->commit())
        return Err("rename: " + io_error_text(ec));
    return true;
}

void geoip_refresh_loop(AppHandle app) {
    struct Done {
        // Runs on every exit path, whether a return or a caught exception, so a later start can
        // launch a new thread.
        ~Done() { refresh_running().store(false); }
    } done;
    try {
        while (true) {
            // If the engine is gone by the time of the first check, the thread ends without
            // downloading.
            pause(30s);
            if (!read_pid_alive(app))
                return;
            log_refresh(download_ruleset(app));
            for (int i = 0; i < kChecksPerDay; ++i) {
                pause(60s);
                if (!read_pid_alive(app))
                    return;
            }
        }
    } catch (const std::exception& e) {
        logging::error(logging::kSingboxTarget,
                       std::string("geoip-ru.srs: обновление остановлено: ") + e.what());
    }
}

bool start_ruleset_refresh_once(const AppHandle& app) {
    // The exchange tests and sets in one step: of two concurrent callers, only one sees false and
    // starts the thread.
    if (refresh_running().exchange(true))
        return false;
    try {
        // Nobody joins the thread; it ends on its own once the engine's process is no longer
        // alive.
        std::thread(geoip_refresh_loop, app).detach();
        return true;
    } catch (const std::system_error& e) {
        // No thread: the next connect with the bypass on may try again.
        refresh_running().store(false);
        logging::warn(logging::kSingboxTarget,
                      std::string("geoip-ru.srs: поток обновления не запущен: ") + e.what());
        return false;
    }
}

bool ruleset_refresh_running() {
    return refresh_running().load();
}

} // namespace tolvex::engine
