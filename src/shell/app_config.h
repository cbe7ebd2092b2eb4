#pragma once
// The configuration compiled into the program (identity, window list, security, packaging, the
// update feed) as typed values, read from the configuration source that the build embeds. The
// build runs the same reader over the source, so a source it accepts is read the same at start.

#include "base/result.h"
#include "shell/update/semver.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace tolvex::shell {

struct WindowConfig {
    std::string label;
    bool create = true;
    std::string url = "index.html";
    std::string title;
    double width = 800;
    double height = 600;
    std::optional<double> min_width;
    std::optional<double> min_height;
    bool center = false;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool decorations = true;
    bool shadow = true;
    bool transparent = false;
    bool visible = true;
    bool focus = true;
    bool skip_taskbar = false;
    bool content_protected = false;
    bool drag_drop_enabled = true;
    bool incognito = false;
    bool zoom_hotkeys_enabled = false;
    bool use_https_scheme = false;
};

struct UpdaterConfig {
    std::vector<std::string> endpoints;
    std::string pubkey; // base64 of a minisign public-key file
    std::string windows_install_mode;
};

struct AppConfig {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::string dev_url;
    std::string frontend_dist;
    std::vector<WindowConfig> windows;
    std::optional<std::string> csp; // none: no content security policy is sent or added
    bool freeze_prototype = false;
    bool asset_protocol = false;
    std::vector<std::string> icons;
    std::vector<std::string> external_bins;
    std::vector<std::string> resources;
    UpdaterConfig updater;
};

struct PackageInfo {
    std::string name;
    SemVer version;
    std::string authors;
    std::string description;
    std::string package_name;
};

// Reads the configuration source; the error names the first key that is missing or mistyped.
Result<AppConfig> read_app_config(const nlohmann::json& source);
Result<PackageInfo> read_package_info(const nlohmann::json& source);

} // namespace tolvex::shell
