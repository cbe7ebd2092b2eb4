/*
 * Runs the update cycle behind the page's updater commands. check fetches each configured feed in
 * turn until one answers. If that feed's version is newer than the running one, it records this
 * platform's package in latest_ under a numbered id. download copies that package out under the
 * mutex and streams it into an update file while hashing it for the minisign check; it stores the
 * file back only if the id is still current. install takes the stored file out and hands it to the
 * platform. The registration functions run each step on a runtime worker and answer the page from
 * there.
 */
#include "shell/update/updater.h"

#include "base/logging.h"
#include "base/text.h"
#include "net/https.h"
#include "platform/exit.h"
#include "shell/shell.h"
#include "shell/update/minisign.h"

namespace tolvex::shell {
namespace {

constexpr std::chrono::seconds kManifestTimeout{30};
constexpr std::chrono::seconds kPackageTimeout{600};

// An answer that is no success, its address named by its head as every echo of a feed's text is.
std::string status_failure(const std::string& url, long status) {
    return text::shortened(url) + ": HTTP " + std::to_string(status);
}

// A transport failure, a status outside 2xx and a body error each become the error that check
// keeps while it tries the next feed.
Result<std::string> fetch_manifest(const std::string& url) {
    net::Request request;
    request.url = url;
    request.timeout = kManifestTimeout;
    auto response = net::send(request);
    if (!response.ok())
        return Err(response.error());
    if (response->status < 200 || response->status >= 300)
        return Err(status_failure(url, response->status));
    if (!response->body.ok())
        return Err(response->body.error());
    return std::move(response->body).value();
}

// Version is not compared: an unchanged address and signature count as the same update.
bool same_package(const UpdatePackage& a, const UpdatePackage& b) {
    return a.url == b.url && a.signature == b.signature;
}

} // namespace

Updater::Updater(UpdaterConfig config, SemVer current, std::filesystem::path program_file, std::string target,
                 std::uint64_t max_package_bytes)
    : config_(std::move(config)), current_(std::move(current)), program_file_(std::move(program_file)),
      target_(std::move(target)), max_package_bytes_(max_package_bytes) {}

Result<nlohmann::json> Updater::check() {
    // Returned only when no feed could be fetched; with no endpoints configured, this text is the
    // answer.
    std::string last_error = "no update feed is configured";
    for (const auto& endpoint : config_.endpoints) {
        auto body = fetch_manifest(endpoint);
        if (!body.ok()) {
            last_error = body.error();
            continue;
        }
        // A fetched manifest ends the search, so an unreadable one is an error without trying
        // later feeds.
        auto manifest = parse_manifest(*body);
        if (!manifest.ok())
            return Err(manifest.error());
        std::unique_lock lock(mutex_);
        // An equal or older version clears latest_, which drops any downloaded file, and the
        // answer is null.
        if (compare(manifest->version, current_) != std::strong_ordering::greater) {
            latest_.reset();
            return nlohmann::json();
        }
        auto package = manifest->platforms.find(target_);
        if (package == manifest->platforms.end()) {
            latest_.reset();
            return Err("the update manifest has no package for " + target_);
        }
        // The page checks again while it downloads what an earlier check found: the same update
        // keeps its id and its download.
        if (!latest_ || !same_package(latest_->package, package->second))
            latest_ = Found{next_rid_++, package->second, std::nullopt};
        // Copied before unlocking, since another check may replace latest_ once the lock is free.
        const std::uint64_t rid = latest_->rid;
        lock.unlock();
        return nlohmann::json{
            {"rid", rid},
            {"currentVersion", current_.text()},
            {"version", manifest->version.text()},
            {"date", manifest->pub_date.empty() ? nlohmann::json() : nlohmann::json(manifest->pub_date)},
            {"body", manifest->notes},
            {"rawJson", manifest->raw}};
    }
    return Err(last_error);
}

Result<void> Updater::download(std::uint64_t rid, const Progress& progress) {
    UpdatePackage package;
    {
        // The package is copied under the lock so the download can run unlocked. A concurrent
        // check may replace latest_ meanwhile, hence the second look after the download.
        std::lock_guard lock(mutex_);
        if (!latest_ || latest_->rid != rid)
            return Err("no update with id " + std::to_string(rid));
        package = latest_->package;
    }
    // A malformed signature or key fails before any file is created or any byte is fetched.
    auto check = MinisignCheck::begin(package.signature, config_.pubkey);
    if (!check.ok())
        return Err(check.error());
    auto file = platform::UpdateFile::create(program_file_);
    if (!file.ok())
        return Err(file.error());

    // Downloaded code is never kept unless the configured key signed exactly these bytes, and
    // never held in memory: each piece goes to the file and into the signature's hash.
    std::optional<std::string> write_failure;
    net::Request request;
    request.url = package.url;
    request.timeout = kPackageTimeout;
    request.max_body = max_package_bytes_;
    request.on_body_start = progress.started;
    if (progress.chunk)
        request.on_body_piece = [&progress](std::size_t size) { progress.chunk(size); };
    // Each piece is written before it is hashed, so the hash covers only bytes that reached the
    // file. A write error is recorded and the sink returns false.
    request.body_sink = [&](std::string_view piece) {
        if (auto written = file->write(piece); !written.ok()) {
            write_failure = written.error();
            return false;
        }
        check->put(piece);
        return true;
    };
    auto response = net::send(request);
    if (!response.ok())
        return Err(response.error());
    // A recorded write error is reported ahead of the status and body checks.
    if (write_failure)
        return Err(*write_failure);
    if (response->status < 200 || response->status >= 300)
        return Err(status_failure(package.url, response->status));
    if (!response->body.ok())
        return Err(response->body.error());
    // finished is sent before the signature check, so the page may hear it and then still get a
    // failure.
    if (progress.finished)
        progress.finished();
    if (auto checked = check->finish(); !checked.ok())
        return Err(checked.error());

    // If a newer check replaced the update during the download, the checked file is not kept and
    // the id is reported as unknown.
    std::lock_guard lock(mutex_);
    if (!latest_ || latest_->rid != rid)
        return Err("no update with id " + std::to_string(rid));
    latest_->downloaded = std::move(file).value();
    return {};
}

Result<platform::UpdateStep> Updater::install(std::uint64_t rid) {
    std::optional<platform::UpdateFile> package;
    {
        std::lock_guard lock(mutex_);
        if (!latest_ || latest_->rid != rid || !latest_->downloaded)
            return Err("the update has not been downloaded");
        package = std::move(latest_->downloaded);
        // A moved-from optional stays engaged; reset makes a second install of the same id fail as
        // not downloaded.
        latest_->downloaded.reset();
    }
    return platform::install_update(program_file_, std::move(*package));
}

namespace {

// Requires a non-negative whole number. On failure it answers the call itself, naming the command
// after '|' ("plugin:updater|install" gives "install"), so callers only return.
std::optional<std::uint64_t> rid_of(FacilityCall& call) {
    const auto rid = call.args.value("rid", nlohmann::json());
    if (!rid.is_number_unsigned()) {
        call.reply.fail("invalid args `rid` for command `" + call.cmd.substr(call.cmd.find('|') + 1) +
                        "`: expected a whole number");
        return std::nullopt;
    }
    return rid.get<std::uint64_t>();
}

// Answers the page, or, once the installer runs, ends the process: the installer replaces this
// program, and the exit handling must not run on this path (nor may the page restart it).
void answer_install(const Result<platform::UpdateStep>& installed, const Reply& reply) {
    if (!installed.ok())
        return reply.fail(installed.error());
    // Any other step is answered as success, after which the page restarts the program.
    if (*installed == platform::UpdateStep::InstallerStarted) {
        logging::info(logging::kLibTarget, "update: the installer runs; the program ends for it");
        reply.forget();
        platform::end_process(0);
    }
    reply.ok();
}

// A channel that is neither an unsigned number nor a string gives an empty Progress and no events.
// Channel 7 gives "updater-progress-7", and a string is used without the quotes that dump would
// add. The callbacks copy the app handle and event name because they run on a worker after this
// call returns.
Updater::Progress progress_events(Shell& shell, const nlohmann::json& channel) {
    if (!channel.is_number_unsigned() && !channel.is_string())
        return {};
    const std::string event =
        "updater-progress-" + (channel.is_string() ? channel.get<std::string>() : channel.dump());
    AppHandle app = shell.app();
    Updater::Progress progress;
    progress.started = [app, event](std::optional<std::uint64_t> length) {
        app.shell().emit(
            event,
            nlohmann::json{{"event", "started"},
                           {"data", {{"contentLength", length ? nlohmann::json(*length) : nlohmann::json()}}}}
                .dump());
    };
    progress.chunk = [app, event](std::uint64_t size) {
        app.shell().emit(event,
                         nlohmann::json{{"event", "progress"}, {"data", {{"chunkLength", size}}}}.dump());
    };
    progress.finished = [app, event] {
        app.shell().emit(event, nlohmann::json{{"event", "finished"}}.dump());
    };
    return progress;
}

} // namespace

void add_updater_facilities(Shell& shell, std::shared_ptr<Updater> updater) {
    shell.add_facility("plugin:updater|check", [updater](FacilityCall& call) {
        // Each command returns at once; the blocking step runs on a runtime worker that holds
        // copies of the updater pointer and the reply.
        call.shell.app().runtime().spawn([updater, reply = call.reply] {
            auto found = updater->check();
            found.ok() ? reply.ok(std::move(found).value()) : reply.fail(found.error());
        });
    });
    // Registers download and download_and_install from one body; only the latter installs after a
    // good download.
    for (const bool also_install : {false, true}) {
        shell.add_facility(
            also_install ? "plugin:updater|download_and_install" : "plugin:updater|download",
            [updater, also_install](FacilityCall& call) {
                auto rid = rid_of(call);
                if (!rid)
                    return;
                auto progress = progress_events(call.shell, call.args.value("onEvent", nlohmann::json()));
                call.shell.app().runtime().spawn([updater, rid, progress, also_install, reply = call.reply] {
                    auto done = updater->download(*rid, progress);
                    if (!done.ok())
                        return reply.fail(done.error());
                    if (!also_install)
                        return reply.ok();
                    answer_install(updater->install(*rid), reply);
                });
            });
    }
    shell.add_facility("plugin:updater|install", [updater](FacilityCall& call) {
        auto rid = rid_of(call);
        if (!rid)
            return;
        call.shell.app().runtime().spawn(
            [updater, rid, reply = call.reply] { answer_install(updater->install(*rid), reply); });
    });
}

void add_program_updater(Shell& shell, const std::filesystem::path& program_file) {
    const AppContext& context = shell.context();
    add_updater_facilities(
        shell, std::make_shared<Updater>(context.config.updater, context.package.version, program_file));
}

} // namespace tolvex::shell
