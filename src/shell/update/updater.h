#pragma once
// The update cycle: read the feed's manifest, compare its version with the running one, download
// the package for this platform and accept it only with a valid minisign signature for the
// configured key, then install it (platform/update.h). The package is written to the file it is
// installed from as it arrives, and its signature checked over those bytes on the way, so that no
// package costs memory; one larger than any real package is refused. On Linux the package is the
// program file itself, which is replaced in one rename after the check, and the page then
// restarts the program. On Windows it is the program's installer package (.msi), started through
// msiexec in its passive mode; the process then ends at once with exit code 0, without the exit
// handling (the page hears nothing more), and the installer starts the new version when it is
// done. A package that cannot be written or started fails like any installation.
// Thread-safe: each step is blocking and runs on a worker. Only the latest check's update is kept:
// a check that finds the same update answers its id again, one that finds another forgets the
// earlier one (and its downloaded file).

#include "base/result.h"
#include "platform/update.h"
#include "shell/app_config.h"
#include "shell/update/semver.h"
#include "shell/update/update_manifest.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace tolvex::shell {

class Shell;

class Updater {
public:
    // Progress of a download: the announced length (when known) once, then each chunk's size.
    struct Progress {
        std::function<void(std::optional<std::uint64_t>)> started;
        std::function<void(std::uint64_t)> chunk;
        std::function<void()> finished;
    };

    // Larger than any real package by far: the program file or its installer, tens of MB. It
    // bounds what a hostile or broken download host can write to disk.
    static constexpr std::uint64_t kMaxPackageBytes = 512u * 1024 * 1024;

    Updater(UpdaterConfig config, SemVer current, std::filesystem::path program_file,
            std::string target = platform::update_target(),
            std::uint64_t max_package_bytes = kMaxPackageBytes);

    // null when the feed has nothing newer, else {rid, currentVersion, version, date, body, rawJson}.
    Result<nlohmann::json> check();
    // Downloads the package of the latest found update into its file, checking it on the way;
    // kept for install() when it passes, else the file is removed.
    Result<void> download(std::uint64_t rid, const Progress& progress);
    // What the installation did; on Windows the caller then ends the process.
    Result<platform::UpdateStep> install(std::uint64_t rid);

private:
    struct Found {
        std::uint64_t rid = 0;
        UpdatePackage package;
        std::optional<platform::UpdateFile> downloaded; // the checked package, once downloaded
    };

    UpdaterConfig config_;
    SemVer current_;
    std::filesystem::path program_file_;
    std::string target_;
    std::uint64_t max_package_bytes_;
    std::mutex mutex_;
    std::optional<Found> latest_;
    std::uint64_t next_rid_ = 1;
};

// plugin:updater|check, download, install and download_and_install over the updater.
void add_updater_facilities(Shell& shell, std::shared_ptr<Updater> updater);

// The facilities over the program's own updater: the feed and key of the shell's configuration,
// its version, and `program_file`, the program file as it was at start.
void add_program_updater(Shell& shell, const std::filesystem::path& program_file);

} // namespace tolvex::shell
