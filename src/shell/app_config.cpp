#include "shell/app_config.h"

namespace tolvex::shell {
namespace {

// Reads members by key under a path that error texts name ("app.windows[0].width").
class Reader {
public:
    Reader(const nlohmann::json& node, std::string path) : node_(node), path_(std::move(path)) {}

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }

    const nlohmann::json* member(const char* key, bool required) {
        if (!ok())
            return nullptr;
        if (!node_.is_object()) {
            fail(path_, "an object");
            return nullptr;
        }
        auto it = node_.find(key);
        if (it == node_.end()) {
            if (required)
                error_ = "missing key " + name(key);
            return nullptr;
        }
        return &*it;
    }

    void text(const char* key, std::string& out, bool required = true) {
        if (const nlohmann::json* v = member(key, required)) {
            if (v->is_string())
                out = v->get<std::string>();
            else
                fail(name(key), "a string");
        }
    }
    void optional_text(const char* key, std::optional<std::string>& out) {
        if (const nlohmann::json* v = member(key, false)) {
            if (v->is_null())
                out.reset();
            else if (v->is_string())
                out = v->get<std::string>();
            else
                fail(name(key), "a string or null");
        }
    }
    void flag(const char* key, bool& out) {
        if (const nlohmann::json* v = member(key, false)) {
            if (v->is_boolean())
                out = v->get<bool>();
            else
                fail(name(key), "a boolean");
        }
    }
    void number(const char* key, double& out, bool required = false) {
        if (const nlohmann::json* v = member(key, required)) {
            if (v->is_number() && v->get<double>() > 0)
                out = v->get<double>();
            else
                fail(name(key), "a positive number");
        }
    }
    void optional_number(const char* key, std::optional<double>& out) {
        double value = 0;
        if (member(key, false)) {
            number(key, value);
            out = value;
        }
    }
    void texts(const char* key, std::vector<std::string>& out, bool required = true) {
        if (const nlohmann::json* v = member(key, required)) {
            if (!v->is_array())
                return fail(name(key), "a list of strings");
            out.clear();
            for (const auto& item : *v) {
                if (!item.is_string())
                    return fail(name(key), "a list of strings");
                out.push_back(item.get<std::string>());
            }
        }
    }
    std::string name(const char* key) const { return path_.empty() ? key : path_ + "." + key; }

private:
    void fail(const std::string& what, const char* expected) {
        if (ok())
            error_ = "invalid " + what + ": expected " + expected;
    }
    const nlohmann::json& node_;
    std::string path_;
    std::string error_;
};

Result<WindowConfig> read_window(const nlohmann::json& node, const std::string& path) {
    Reader r(node, path);
    WindowConfig w;
    r.text("label", w.label);
    r.flag("create", w.create);
    r.text("url", w.url, false);
    r.text("title", w.title, false);
    r.number("width", w.width);
    r.number("height", w.height);
    r.optional_number("minWidth", w.min_width);
    r.optional_number("minHeight", w.min_height);
    r.flag("center", w.center);
    r.flag("resizable", w.resizable);
    r.flag("maximizable", w.maximizable);
    r.flag("minimizable", w.minimizable);
    r.flag("closable", w.closable);
    r.flag("decorations", w.decorations);
    r.flag("shadow", w.shadow);
    r.flag("transparent", w.transparent);
    r.flag("visible", w.visible);
    r.flag("focus", w.focus);
    r.flag("skipTaskbar", w.skip_taskbar);
    r.flag("contentProtected", w.content_protected);
    r.flag("dragDropEnabled", w.drag_drop_enabled);
    r.flag("incognito", w.incognito);
    r.flag("zoomHotkeysEnabled", w.zoom_hotkeys_enabled);
    r.flag("useHttpsScheme", w.use_https_scheme);
    if (!r.ok())
        return Err(r.error());
    if (w.label.empty())
        return Err("invalid " + path + ".label: expected a non-empty string");
    // The window shows the program's own pages only; an outside address has no place here.
    if (w.url.find(':') != std::string::npos || w.url.starts_with("//"))
        return Err("invalid " + path + ".url: expected a path of the embedded web files");
    return w;
}

} // namespace

Result<AppConfig> read_app_config(const nlohmann::json& source) {
    AppConfig config;
    Reader top(source, "");
    top.text("productName", config.product_name);
    top.text("version", config.version);
    top.text("identifier", config.identifier);
    const nlohmann::json* build = top.member("build", true);
    const nlohmann::json* app = top.member("app", true);
    const nlohmann::json* bundle = top.member("bundle", true);
    const nlohmann::json* plugins = top.member("plugins", true);
    if (!top.ok())
        return Err(top.error());
    if (!parse_semver(config.version))
        return Err("invalid version: expected a semantic version");
    if (config.identifier.empty() || config.identifier.find('/') != std::string::npos ||
        config.identifier.find('\\') != std::string::npos || config.identifier.starts_with("."))
        return Err("invalid identifier: expected a folder name");

    Reader b(*build, "build");
    b.text("devUrl", config.dev_url);
    b.text("frontendDist", config.frontend_dist);
    if (!b.ok())
        return Err(b.error());

    Reader a(*app, "app");
    const nlohmann::json* windows = a.member("windows", true);
    const nlohmann::json* security = a.member("security", true);
    if (!a.ok())
        return Err(a.error());
    if (!windows->is_array())
        return Err("invalid app.windows: expected a list");
    for (std::size_t i = 0; i < windows->size(); ++i) {
        auto window = read_window((*windows)[i], "app.windows[" + std::to_string(i) + "]");
        if (!window.ok())
            return Err(window.error());
        for (const auto& other : config.windows)
            if (other.label == window->label)
                return Err("invalid app.windows: label " + window->label + " given twice");
        config.windows.push_back(std::move(window).value());
    }
    Reader s(*security, "app.security");
    s.optional_text("csp", config.csp);
    s.flag("freezePrototype", config.freeze_prototype);
    s.flag("assetProtocol", config.asset_protocol);
    if (!s.ok())
        return Err(s.error());

    Reader bu(*bundle, "bundle");
    bu.texts("icon", config.icons);
    bu.texts("externalBin", config.external_bins);
    bu.texts("resources", config.resources);
    if (!bu.ok())
        return Err(bu.error());

    Reader p(*plugins, "plugins");
    const nlohmann::json* updater = p.member("updater", true);
    if (!p.ok())
        return Err(p.error());
    Reader u(*updater, "plugins.updater");
    u.texts("endpoints", config.updater.endpoints);
    u.text("pubkey", config.updater.pubkey);
    const nlohmann::json* windows_updater = u.member("windows", true);
    if (!u.ok())
        return Err(u.error());
    Reader w(*windows_updater, "plugins.updater.windows");
    w.text("installMode", config.updater.windows_install_mode);
    if (!w.ok())
        return Err(w.error());
    for (const auto& endpoint : config.updater.endpoints)
        if (!endpoint.starts_with("https://"))
            return Err("invalid plugins.updater.endpoints: expected https addresses");
    return config;
}

Result<PackageInfo> read_package_info(const nlohmann::json& source) {
    PackageInfo info;
    Reader top(source, "");
    std::string version;
    top.text("version", version);
    const nlohmann::json* package = top.member("package", true);
    if (!top.ok())
        return Err(top.error());
    auto parsed = parse_semver(version);
    if (!parsed)
        return Err("invalid version: expected a semantic version");
    info.version = *parsed;
    Reader p(*package, "package");
    p.text("name", info.name);
    p.text("authors", info.authors);
    p.text("description", info.description);
    p.text("packageName", info.package_name);
    if (!p.ok())
        return Err(p.error());
    return info;
}

} // namespace tolvex::shell
